#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvenna {

// What a host's robots.txt lets Google's crawler fetch (RFC 9309): the rules of the groups for
// googlebot, or if there are none those for every crawler ("*"). The longest matching rule wins,
// an allow rule a tie; "*" stands for any bytes and a final "$" for the end of the path.
class RobotsRules {
 public:
  // The most of a robots.txt that is read; rules past it do not count.
  static constexpr std::size_t kMostBytes = 500 * 1024;
  // The rule a host whose robots.txt cannot be had is held to.
  static constexpr std::string_view kUnavailableRule = "robots.txt unavailable: all disallowed";

  // No robots.txt (a 4xx answer): everything is allowed.
  static RobotsRules AllAllowed() { return RobotsRules(); }
  // A 5xx answer or no answer: nothing is allowed.
  static RobotsRules Unavailable();
  static RobotsRules Parse(std::string_view text);

  struct Verdict {
    bool allowed = true;
    std::string rule;  // the deciding rule as the file writes it: "Disallow: /private/*"
  };
  // The verdict on a path with its query ("/a/b?c=d").
  Verdict Check(std::string_view pathAndQuery) const;

 private:
  struct Rule {
    bool allow = false;
    std::string pattern;  // percent-encoding normalised
    std::string written;
  };
  std::vector<Rule> rules_;
  bool unavailable_ = false;
};

// Whether a robots.txt path pattern matches the start of a path (both percent-encoding
// normalised): "*" any bytes, a final "$" the path's end.
bool RobotsPatternMatches(std::string_view pattern, std::string_view path);

// The path and query of an address, as robots.txt rules are matched against it; "/" for an
// address without a path.
std::string RobotsPathOf(std::string_view address);

}  // namespace corvenna
