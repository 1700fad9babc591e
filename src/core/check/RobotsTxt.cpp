#include "core/check/RobotsTxt.h"

#include <algorithm>

#include "core/check/Indexability.h"
#include "core/check/KeptTexts.h"
#include "core/text/TextHelpers.h"

namespace corvenna {
namespace {

// "Googlebot/2.1 (+http://...)" names the product "googlebot".
std::string ProductToken(std::string_view value) {
  std::size_t end = 0;
  while (end < value.size() &&
         ((value[end] >= 'a' && value[end] <= 'z') || (value[end] >= 'A' && value[end] <= 'Z') ||
          value[end] == '-' || value[end] == '_'))
    ++end;
  if (end == 0 && value.starts_with('*')) return "*";
  return LowerAscii(value.substr(0, end));
}

}  // namespace

RobotsRules RobotsRules::Unavailable() {
  RobotsRules rules;
  rules.unavailable_ = true;
  return rules;
}

RobotsRules RobotsRules::Parse(std::string_view text) {
  text = text.substr(0, kMostBytes);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<Rule> forGooglebot;
  std::vector<Rule> forEveryone;
  // A group is its user-agent lines and the rules after them; a user-agent line after a rule
  // begins the next group.
  bool groupForGooglebot = false;
  bool groupForEveryone = false;
  bool rulesSeen = true;
  // A group for googlebot, even an empty one, is the only one that counts for it.
  bool namedGooglebot = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    line = line.substr(0, line.find('#'));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key = LowerAscii(TrimView(line.substr(0, colon)));
    const std::string_view value = TrimView(line.substr(colon + 1));
    if (key == "user-agent") {
      if (rulesSeen) groupForGooglebot = groupForEveryone = false;
      rulesSeen = false;
      const std::string product = ProductToken(value);
      groupForGooglebot = groupForGooglebot || product == "googlebot";
      namedGooglebot = namedGooglebot || product == "googlebot";
      groupForEveryone = groupForEveryone || product == "*";
      continue;
    }
    if (key != "allow" && key != "disallow") continue;
    rulesSeen = true;
    // An empty rule matches nothing.
    if (value.empty()) continue;
    Rule rule{key == "allow", NormalisedEscapes(value),
              KeptDetail((key == "allow" ? "Allow: " : "Disallow: ") + std::string(value))};
    if (groupForGooglebot) forGooglebot.push_back(rule);
    if (groupForEveryone) forEveryone.push_back(std::move(rule));
  }
  RobotsRules rules;
  rules.rules_ = std::move(forGooglebot);
  if (!namedGooglebot) rules.rules_ = std::move(forEveryone);
  return rules;
}

RobotsRules::Verdict RobotsRules::Check(std::string_view pathAndQuery) const {
  if (unavailable_) return {false, std::string(kUnavailableRule)};
  const std::string path = NormalisedEscapes(pathAndQuery.empty() ? "/" : pathAndQuery);
  const Rule* best = nullptr;
  for (const Rule& rule : rules_) {
    if (best != nullptr && (rule.pattern.size() < best->pattern.size() ||
                            (rule.pattern.size() == best->pattern.size() && !rule.allow)))
      continue;
    if (RobotsPatternMatches(rule.pattern, path)) best = &rule;
  }
  if (best == nullptr || best->allow) return {true, best ? best->written : std::string()};
  return {false, best->written};
}

bool RobotsPatternMatches(std::string_view pattern, std::string_view path) {
  const bool anchored = pattern.ends_with('$');
  if (anchored) pattern.remove_suffix(1);
  // The places in path that the pattern read so far can end at, in increasing order: one pass
  // per pattern byte, so a hostile pattern costs no more than its length times the path's.
  std::vector<std::size_t> ends{0};
  std::vector<std::size_t> next;
  for (const char p : pattern) {
    next.clear();
    if (p == '*') {
      for (std::size_t at = ends.front(); at <= path.size(); ++at) next.push_back(at);
    } else {
      for (const std::size_t at : ends)
        if (at < path.size() && path[at] == p) next.push_back(at + 1);
    }
    if (next.empty()) return false;
    ends.swap(next);
  }
  return !anchored || ends.back() == path.size();
}

std::string RobotsPathOf(std::string_view address) {
  const std::size_t scheme = address.find("://");
  const std::size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::size_t pathStart = address.find_first_of("/?#", hostStart);
  if (pathStart == std::string_view::npos) return "/";
  std::string_view rest = address.substr(pathStart);
  rest = rest.substr(0, rest.find('#'));
  // Appended rather than "/" + string, which GCC 12 at -O3 warns of falsely.
  std::string path;
  if (rest.empty() || rest.front() != '/') path.push_back('/');
  path.append(rest);
  return path;
}

}  // namespace corvenna
