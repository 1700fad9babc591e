#include "core/pagerank/RegistrableDomain.h"

#include <curl/curl.h>
#include <idn2.h>
#include <libpsl.h>

#include <algorithm>
#include <memory>

#include "core/net/CurlHandle.h"
#include "core/text/TextHelpers.h"

namespace corvenna {
namespace {

struct PslFree {
  void operator()(psl_ctx_t* psl) const { psl_free(psl); }
};

// The newer of the list built into libpsl and the system's copy (Debian's publicsuffix package),
// loaded once; lookups on it only read, so every thread may share it.
const psl_ctx_t* SuffixList() {
  static const std::unique_ptr<psl_ctx_t, PslFree> latest(psl_latest(nullptr));
  return latest ? latest.get() : psl_builtin();
}

bool IsAsciiHostByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Dotted numbers: no public suffix is all digits, so a name ending in one is an IPv4 address in
// some spelling (curl writes 127.1 and 0x7f.1 as 127.0.0.1 already).
bool IsIpAddress(std::string_view host) {
  if (host.starts_with('[')) return true;
  const std::size_t dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  return !last.empty() &&
         std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string NormalizeHostName(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return {};
  std::string name;
  const bool ascii = std::all_of(host.begin(), host.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    name = LowerAscii(host);
  } else {
    name = host;
    // IDNA2008 first, as browsers resolve; names only the older rules accept (some emoji
    // domains) are tried with those.
    char* converted = nullptr;
    const auto* in = reinterpret_cast<const std::uint8_t*>(name.c_str());
    auto** out = reinterpret_cast<std::uint8_t**>(&converted);
    if (idn2_lookup_u8(in, out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK &&
        idn2_lookup_u8(in, out, IDN2_NFC_INPUT | IDN2_TRANSITIONAL) != IDN2_OK) {
      return {};
    }
    name = converted;
    idn2_free(converted);
  }
  if (name.empty() || name.size() > 253 || name.front() == '.' ||
      !std::all_of(name.begin(), name.end(),
                   [](char c) { return IsAsciiHostByte(static_cast<unsigned char>(c)); })) {
    return {};
  }
  return name;
}

std::string RegistrableDomain(std::string_view host) {
  if (host.empty() || IsIpAddress(host)) return {};
  const std::string name(host);
  const char* domain = psl_registrable_domain(SuffixList(), name.c_str());
  return domain != nullptr ? std::string(domain) : std::string();
}

std::string RankDomainOfUrl(std::string_view url) {
  std::string text(TrimView(url));
  std::replace(text.begin(), text.end(), '\\', '/');
  CurlUrl parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(),
                              CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return {};
  }
  char* host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return {};
  const CurlString owner(host);
  if (IsIpAddress(host)) return {};
  return RegistrableDomain(NormalizeHostName(host));
}

}  // namespace corvenna
