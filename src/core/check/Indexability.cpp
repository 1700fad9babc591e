/*
 * Decides whether a page that was read may be indexed, from its noindex marks and from the
 * canonical address it names. A noindex settles the verdict at once; otherwise the canonical, from
 * the page or from its Link header, is resolved against the page's address. Both addresses are
 * then brought to one comparable form, so that only a canonical naming another page counts. The
 * functions share no state, and libcurl's URL parser does the splitting and joining.
 */
#include "core/check/Indexability.h"

#include <curl/curl.h>

#include "core/check/KeptTexts.h"
#include "core/check/PageAnalysis.h"
#include "core/net/CurlHandle.h"
#include "core/text/TextHelpers.h"

namespace corvenna {
namespace {

// A part that is absent or can't be read comes back as an empty string, so callers test for empty
// rather than for an error.
std::string Part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  // libcurl allocates the text and the caller must release it; the returned string is copied from
  // it before owner goes out of scope.
  CurlString owner(text);
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

// Gives equal spellings one form: "%7e" is 7 * 16 + 14 = 126, an unreserved "~", and is written
// plainly, while "%2f" stays escaped as "%2F" because a decoded slash would change the path. A raw
// byte 0xE4 and "%e4" both become "%E4".
std::string NormalisedEscapes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie within the text; a "%" without two hex digits after it is copied as it
    // stands.
    const int high = text[i] == '%' && i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (text[i] != '%' || low < 0) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x80) {
        out += text[i];
      } else {
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
      }
      continue;
    }
    const auto byte = static_cast<unsigned char>(high * 16 + low);
    if (IsUnreserved(byte)) {
      out += static_cast<char>(byte);
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
    // Skips the two digits; the loop's own step passes the "%".
    i += 2;
  }
  return out;
}

// Setting a URL on a handle that already holds one makes libcurl resolve it as a relative
// reference, so the base must be set first.
std::optional<std::string> ResolvedAddress(std::string_view base, std::string_view href) {
  CurlUrl url(curl_url());
  if (!url) return std::nullopt;
  const std::string baseText(base);
  const std::string hrefText(href);
  if (curl_url_set(url.get(), CURLUPART_URL, baseText.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, hrefText.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK)
    return std::nullopt;
  return Part(url.get(), CURLUPART_URL);
}

// User name, password and fragment are left out, so addresses differing only there compare equal.
std::optional<std::string> ComparableAddress(std::string_view address) {
  CurlUrl url(curl_url());
  if (!url) return std::nullopt;
  const std::string text(TrimView(address));
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  const std::string scheme = LowerAscii(Part(url.get(), CURLUPART_SCHEME));
  // The parser was told to accept schemes libcurl doesn't support, so other schemes are turned
  // away here.
  if (scheme != "http" && scheme != "https") return std::nullopt;
  // Appended piece by piece: GCC 12 at -O3 warns falsely of an overlap in "..." + string.
  std::string comparable = scheme;
  comparable += "://";
  comparable += LowerAscii(Part(url.get(), CURLUPART_HOST));
  const std::string port = Part(url.get(), CURLUPART_PORT);
  // The scheme's default port is dropped: http with ":80" equals http without a port, but https
  // with ":80" keeps it.
  if (!port.empty() && port != (scheme == "http" ? "80" : "443")) {
    comparable += ':';
    comparable += port;
  }
  const std::string path = Part(url.get(), CURLUPART_PATH);
  comparable += NormalisedEscapes(path.empty() ? "/" : path);
  const std::string query = Part(url.get(), CURLUPART_QUERY);
  if (!query.empty()) {
    comparable += '?';
    comparable += NormalisedEscapes(query);
  }
  return comparable;
}

std::string CanonicalFromLinkHeader(std::string_view header) {
  // <https://a/x>; rel="canonical", <https://a/y>; rel=alternate; hreflang=de
  std::size_t i = 0;
  while (i < header.size()) {
    const std::size_t open = header.find('<', i);
    if (open == std::string_view::npos) return {};
    const std::size_t close = header.find('>', open);
    if (close == std::string_view::npos) return {};
    const std::string_view target = header.substr(open + 1, close - open - 1);
    // The parameters run to the next comma outside quotes.
    std::size_t end = close + 1;
    bool quoted = false;
    // A comma within quotes, as in title="a, b", doesn't end the link.
    while (end < header.size() && (quoted || header[end] != ',')) {
      if (header[end] == '"') quoted = !quoted;
      ++end;
    }
    std::string_view params = header.substr(close + 1, end - close - 1);
    while (!params.empty()) {
      const std::size_t semicolon = params.find(';');
      const std::string_view param = TrimView(params.substr(0, semicolon));
      // Advanced before the parameter is examined, so the continue below can't loop on the same
      // one.
      params =
          semicolon == std::string_view::npos ? std::string_view{} : params.substr(semicolon + 1);
      const std::size_t equals = param.find('=');
      if (equals == std::string_view::npos ||
          LowerAscii(TrimView(param.substr(0, equals))) != "rel")
        continue;
      std::string_view value = TrimView(param.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      // rel may name several relations: "canonical alternate".
      for (std::size_t w = 0; w < value.size();) {
        while (w < value.size() && value[w] == ' ') ++w;
        const std::size_t start = w;
        while (w < value.size() && value[w] != ' ') ++w;
        if (w > start && LowerAscii(value.substr(start, w - start)) == "canonical")
          return std::string(TrimView(target));
      }
    }
    i = end + 1;
  }
  return {};
}

// When both noindex marks are present, the meta one gives the reason. The page's own canonical
// comes before the header's.
Indexability IndexabilityOfPage(bool metaNoindex, std::string_view robotsTag,
                                std::string_view canonicalHref, std::string_view linkHeader,
                                std::string_view pageUrl) {
  Indexability verdict;
  if (metaNoindex || RobotsHeaderSaysNoindex(robotsTag)) {
    verdict.indexable = false;
    verdict.reason = metaNoindex ? "noindex-meta" : "noindex-header";
    return verdict;
  }
  const std::string href =
      canonicalHref.empty() ? CanonicalFromLinkHeader(linkHeader) : std::string(canonicalHref);
  if (href.empty()) return verdict;
  const std::optional<std::string> canonical = ResolvedAddress(pageUrl, href);
  if (!canonical) return verdict;  // a canonical that is no address names no other page
  const std::optional<std::string> there = ComparableAddress(*canonical);
  const std::optional<std::string> here = ComparableAddress(pageUrl);
  // If either address has no comparable form, the canonical doesn't count against the page.
  if (there && here && *there != *here) {
    verdict.indexable = false;
    verdict.reason = "canonical-elsewhere";
    verdict.canonicalUrl = KeptDetail(*canonical);
  }
  return verdict;
}

}  // namespace corvenna
