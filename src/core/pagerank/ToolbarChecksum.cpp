#include "core/pagerank/ToolbarChecksum.h"

namespace corvenna {

std::string TPageRankCalc::UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::int64_t TPageRankCalc::StrToNum(std::string_view text, std::int64_t check,
                                     std::uint32_t magic) {
  constexpr std::uint64_t kTwo32 = 0x100000000ULL;
  // Unsigned arithmetic gives the same values for every input the hash feeds in, and stays
  // defined for any other a caller might pass.
  auto value = static_cast<std::uint64_t>(check);
  for (const char ch : text) {
    value *= magic;
    // The service's checksum reduces before the byte is added, so the result may exceed
    // 2^32 - 1 by up to 255; HashUrl's masks drop that surplus.
    if (value >= kTwo32) value %= kTwo32;
    value += static_cast<unsigned char>(ch);
  }
  return static_cast<std::int64_t>(value);
}

std::int64_t TPageRankCalc::HashUrl(std::string_view url) {
  const std::int64_t h1 = StrToNum(url, 0x1505, 0x21);
  const std::int64_t h2 = StrToNum(url, 0, 0x1003F);
  return (h1 & 0xF0F0F0F0LL) | (h2 & 0x0F0F0F0FLL);
}

std::string TPageRankCalc::CheckHash(std::int64_t hash) {
  // The hash is never negative; a caller's negative value is read by its magnitude.
  const std::uint64_t magnitude =
      hash < 0 ? 0 - static_cast<std::uint64_t>(hash) : static_cast<std::uint64_t>(hash);
  const std::string digits = std::to_string(magnitude);
  // Doubled digits with their two digits added: 5 -> 10 -> 1, 9 -> 18 -> 9.
  static constexpr int kDoubled[10] = {0, 2, 4, 6, 8, 1, 3, 5, 7, 9};
  int sum = 0;
  std::size_t index = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++index) {
    const int d = *it - '0';
    sum += (index % 2 == 0) ? d : kDoubled[d];
  }
  int check = sum % 10;
  if (check != 0) {
    check = 10 - check;
    if (digits.size() % 2 == 1) {
      if (check % 2 == 1) check += 9;
      check >>= 1;
    }
  }
  std::string result = "7";
  result += static_cast<char>('0' + check);
  result += digits;
  return result;
}

std::string TPageRankCalc::BuildQuery(std::string_view url) {
  return "/tbr?client=navclient-auto&ch=" + CheckHash(HashUrl(url)) +
         "&features=Rank&q=info:" + UrlEncode(url) + "&num=100&filter=0";
}

}  // namespace corvenna
