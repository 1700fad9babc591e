#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvenna {

// The toolbar query's checksum and request path. Stateless.
class TPageRankCalc final {
 public:
  TPageRankCalc() = delete;

  static std::string UrlEncode(std::string_view text);
  static std::int64_t StrToNum(std::string_view text, std::int64_t check, std::uint32_t magic);
  static std::int64_t HashUrl(std::string_view url);
  static std::string CheckHash(std::int64_t hash);
  static std::string BuildQuery(std::string_view url);
};

}  // namespace corvenna
