#pragma once

#include <string>
#include <string_view>

namespace corvenna {

struct LinkFinding {
  bool found = false;
  std::string anchorText;  // decoded, lower-cased, trimmed
  // The link is not followed: its rel says nofollow, ugc or sponsored, or the page's robots rules
  // say nofollow.
  bool nofollow = false;
  std::string rel;  // the link's rel attribute, decoded
  // The page's robots meta tags say its links are not followed.
  bool robotsNofollow = false;
};

// Reads the page (UTF-8) as a browser tokenizes it and finds the first <a> or <area> whose href
// begins with targetUrl (already carrying its scheme; http, https and "//" reach the same site):
// its anchor text, its rel and the page's robots meta rules.
LinkFinding AnalyzePage(std::string_view page, std::string_view targetUrl);

// Whether a robots meta content ("noindex, nofollow", "none") says links are not followed.
bool RobotsRulesSayNofollow(std::string_view rules);

// Whether X-Robots-Tag header values, joined with ", ", say a search engine follows no link: the
// rules for every robot, or those for googlebot ("googlebot: nofollow").
bool RobotsHeaderSaysNofollow(std::string_view header);

}  // namespace corvenna
