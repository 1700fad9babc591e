#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/check/PageLink.h"

namespace corvenna {

// The first link to the target (its anchor text and rel are the row's) and every other one.
struct LinkFinding {
  bool found = false;
  std::string anchorText;  // decoded, lower-cased, trimmed, at most kAnchorTextBound bytes
  bool anchorCut = false;  // the anchor text was longer and is cut at its bound
  // The link is not followed: its rel says nofollow, ugc or sponsored, or the page's robots rules
  // say nofollow.
  bool nofollow = false;
  std::string rel;  // the link's rel attribute, decoded, at most kDetailBound bytes
  // The page's robots meta tags say its links are not followed.
  bool robotsNofollow = false;
  // The page's robots or googlebot meta tags say it is not indexed.
  bool robotsNoindex = false;
  // The href of the page's first <link rel="canonical">, as written (references decoded); empty
  // when it names none.
  std::string canonicalHref;
  // Every link to the target in page order, the first included, up to kKeptLinks of them; empty
  // when there is none.
  std::vector<PageLink> links;
  std::size_t linkCount = 0;  // all of them, those past kKeptLinks included
};

// How an href must match Your URL (http, https and "//" reach the same site in each): it begins
// with it; it is the same page once both are normalised; it is on the same host; it is on the
// same registrable domain (by the Public Suffix List).
enum class LinkMatch { Prefix, Exact, Host, Domain };
std::optional<LinkMatch> LinkMatchFromName(std::string_view name);
// Its name, as --match takes it: "prefix", "exact", "host", "domain".
std::string_view LinkMatchName(LinkMatch match);

// Reads the page (UTF-8) as a browser tokenizes it and finds each <a> or <area> whose href
// matches targetUrl (already carrying its scheme): the first one's anchor text and rel, every
// one's href, anchor text and rel, the page's robots meta rules and its canonical link.
LinkFinding AnalyzePage(std::string_view page, std::string_view targetUrl,
                        LinkMatch match = LinkMatch::Prefix);

// Whether a robots meta content ("noindex, nofollow", "none") says links are not followed.
bool RobotsRulesSayNofollow(std::string_view rules);

// Whether a robots meta content says the page is not indexed ("noindex", "none").
bool RobotsRulesSayNoindex(std::string_view rules);

// Whether X-Robots-Tag header values, joined with ", ", say a search engine follows no link: the
// rules for every robot, or those for googlebot ("googlebot: nofollow").
bool RobotsHeaderSaysNofollow(std::string_view header);
// The same for indexing: "noindex", "googlebot: none"; "otherbot: noindex" does not count.
bool RobotsHeaderSaysNoindex(std::string_view header);

}  // namespace corvenna
