#include "core/text/TextSearch.h"

#include <array>
#include <bit>
#include <cstring>

#include "core/text/Simd.h"

namespace corvenna {

namespace {

// The code page is UTF-8, so only a-z have an upper-case form; bytes 128-255 are parts of
// multi-byte characters and must keep their values.
constexpr std::array<unsigned char, 256> MakeUpperTable() {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<std::size_t>(c)] =
        static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  }
  return table;
}

constexpr std::array<unsigned char, 256> kUpper = MakeUpperTable();

inline unsigned char Up(char c) {
  return kUpper[static_cast<unsigned char>(c)];
}

inline bool IsAsciiLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool EqualFold(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (Up(a[i]) != Up(b[i])) return false;
  }
  return true;
}

// Case-insensitive search of needle (m >= 1 bytes, m <= n) in hay. Each 16-byte block is
// filtered on the needle's first and last byte at once; only the survivors are compared whole.
// For a letter, OR-ing 0x20 into the page byte maps exactly its two cases onto the lower-case
// letter, so the filter needs one compare per byte and lets nothing else through.
std::size_t FindFold(const char* hay, std::size_t n, const char* needle, std::size_t m) {
  const std::size_t last = m - 1;
  const auto first = static_cast<unsigned char>(needle[0]);
  const auto lastByte = static_cast<unsigned char>(needle[last]);
  const bool firstLetter = IsAsciiLetter(first);
  const bool finalLetter = IsAsciiLetter(lastByte);
  using simd::Bytes16;
  const Bytes16 orFirst = simd::Splat(static_cast<char>(firstLetter ? 0x20 : 0));
  const Bytes16 orFinal = simd::Splat(static_cast<char>(finalLetter ? 0x20 : 0));
  const Bytes16 wantFirst = simd::Splat(static_cast<char>(firstLetter ? (first | 0x20) : first));
  const Bytes16 wantFinal =
      simd::Splat(static_cast<char>(finalLetter ? (lastByte | 0x20) : lastByte));

  std::size_t i = 0;
  for (; i + last + 16 <= n; i += 16) {
    const Bytes16 a = simd::Load(hay + i);
    const Bytes16 b = simd::Load(hay + i + last);
    const Bytes16 hits = simd::Equal(a | orFirst, wantFirst) & simd::Equal(b | orFinal, wantFinal);
    unsigned mask = simd::MoveMask(hits);
    while (mask != 0) {
      const auto bit = static_cast<std::size_t>(std::countr_zero(mask));
      if (EqualFold(hay + i + bit + 1, needle + 1, last)) return i + bit;
      mask &= mask - 1;
    }
  }
  for (; i + m <= n; ++i) {
    if (Up(hay[i]) == Up(needle[0]) && EqualFold(hay + i + 1, needle + 1, last)) return i;
  }
  return n;
}

}  // namespace

std::size_t TextPos(std::string_view needle, std::string_view haystack, bool caseSensitive,
                    std::size_t start) {
  if (start == 0) start = 1;
  if (needle.empty() || start > haystack.size()) return 0;
  const std::size_t from = start - 1;
  const std::size_t n = haystack.size() - from;
  const std::size_t m = needle.size();
  if (m > n) return 0;
  const char* hay = haystack.data() + from;
  if (caseSensitive) {
    const void* hit = memmem(hay, n, needle.data(), m);
    if (hit == nullptr) return 0;
    return from + static_cast<std::size_t>(static_cast<const char*>(hit) - hay) + 1;
  }
  const std::size_t at = FindFold(hay, n, needle.data(), m);
  return at == n ? 0 : from + at + 1;
}

}  // namespace corvenna
