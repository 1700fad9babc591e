/*
 * Reduces a page's address to a key and maps the key to a shard from 0 to count - 1. ShardOfKey
 * depends on nothing but the key and the count, so machines given the same ones agree without
 * talking to each other.
 */
#include "core/check/ShardKey.h"

#include <curl/curl.h>

#include <algorithm>

#include "core/net/CurlHandle.h"
#include "core/pagerank/RegistrableDomain.h"
#include "core/text/Fnv1a.h"
#include "core/text/TextHelpers.h"

namespace corvenna {

std::string ShardKeyOfUrl(std::string_view url) {
  std::string text(TrimView(url));
  // Parsed as the fetchers take an address: backslashes as slashes, http:// when no scheme.
  std::replace(text.begin(), text.end(), '\\', '/');
  CurlUrl parsed(curl_url());
  char* host = nullptr;
  if (!parsed ||
      curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(),
                   CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    // The text returned here already has its backslashes turned into slashes.
    return text;
  }
  const CurlString owner(host);
  std::string name = NormalizeHostName(host);
  if (name.empty()) name = LowerAscii(host);
  std::string domain = RegistrableDomain(name);
  return domain.empty() ? name : domain;
}

int ShardOfKey(std::string_view key, int count) {
  // Also keeps a count of 0 from reaching the modulo.
  if (count <= 1) return 0;
  return static_cast<int>((Fnv1a64(key) >> 32) % static_cast<std::uint64_t>(count));
}

}  // namespace corvenna
