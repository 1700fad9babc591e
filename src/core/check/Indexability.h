#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvenna {

// Whether search engines may index the page that holds a link, and if not, why: a link on a page
// they leave out of their index passes them nothing.
struct Indexability {
  bool indexable = true;
  std::string reason;        // "noindex-meta", "noindex-header", "canonical-elsewhere"
  std::string canonicalUrl;  // with canonical-elsewhere: the page the canonical names
};

// The verdict from what the page says: its robots meta tags (metaNoindex), its X-Robots-Tag
// headers, and its canonical, from <link rel="canonical"> (canonicalHref) or else a Link header,
// resolved against the page's address.
Indexability IndexabilityOfPage(bool metaNoindex, std::string_view robotsTag,
                                std::string_view canonicalHref, std::string_view linkHeader,
                                std::string_view pageUrl);

// The address a Link header names with rel="canonical"; empty when none.
std::string CanonicalFromLinkHeader(std::string_view linkHeader);

// An address as two addresses of one page compare: scheme and host lower-cased, the default port
// and the #fragment dropped, percent-encoded unreserved bytes decoded and other escapes in upper
// case. A trailing slash is kept: "/a" and "/a/" are two pages. Nothing when it is not an http(s)
// address.
std::optional<std::string> ComparableAddress(std::string_view url);

// Percent-encoding spelt one way: escapes of unreserved bytes decoded ("%7E" is "~"), other
// escapes in upper case, bytes beyond ASCII escaped.
std::string NormalisedEscapes(std::string_view text);

// href resolved against base, as a browser follows it; nothing when either is not an address.
std::optional<std::string> ResolvedAddress(std::string_view base, std::string_view href);

}  // namespace corvenna
