#include "core/html/CharacterReferences.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/text/Utf8.h"

namespace corvenna {

namespace {

struct NamedReference {
  std::string_view name;
  std::uint32_t first;
  std::uint32_t second;  // 0 when the name stands for one code point
};

constexpr NamedReference kNamed[] = {
#include "core/html/NamedReferences.inc"
};

constexpr std::size_t kLongestName = 32;

const NamedReference* FindName(std::string_view name) {
  const auto it =
      std::lower_bound(std::begin(kNamed), std::end(kNamed), name,
                       [](const NamedReference& r, std::string_view n) { return r.name < n; });
  return it != std::end(kNamed) && it->name == name ? it : nullptr;
}

inline bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What windows-1252 puts at 0x80-0x9F; the five it leaves undefined stay as they are.
constexpr std::uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// text[i] is the '#' after '&'. Returns the index past the reference, or i when it is none.
std::size_t DecodeNumeric(std::string_view text, std::size_t i, std::string& out) {
  const std::size_t n = text.size();
  std::size_t p = i + 1;
  const bool hex = p < n && (text[p] == 'x' || text[p] == 'X');
  if (hex) ++p;
  const std::size_t digitsStart = p;
  std::uint32_t value = 0;
  for (; p < n; ++p) {
    const int d = hex ? HexValue(text[p]) : (text[p] >= '0' && text[p] <= '9' ? text[p] - '0' : -1);
    if (d < 0) break;
    // Anything past U+10FFFF is equally out of range.
    if (value <= 0x10FFFF) value = value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(d);
  }
  if (p == digitsStart) return i;  // "&#" or "&#x" without digits is text
  if (p < n && text[p] == ';') ++p;
  if (value >= 0x80 && value <= 0x9F) value = kWindows1252High[value - 0x80];
  AppendUtf8(out, value);
  return p;
}

// text[i] is the first character after '&'. Returns the index past the reference, or i.
std::size_t DecodeNamed(std::string_view text, std::size_t i, ReferenceContext context,
                        bool nbspAsSpace, std::string& out) {
  const std::size_t n = text.size();
  std::size_t run = 0;
  while (i + run < n && run <= kLongestName && IsAlnum(text[i + run])) ++run;
  if (run == 0) return i;
  const NamedReference* found = nullptr;
  std::size_t length = 0;
  if (i + run < n && text[i + run] == ';' && run < kLongestName) {
    found = FindName(text.substr(i, run + 1));
    length = run + 1;
  }
  // Only the legacy names stand without their ';': the longest one that starts the run.
  for (std::size_t l = std::min<std::size_t>(run, 6); found == nullptr && l >= 2; --l) {
    found = FindName(text.substr(i, l));
    length = l;
  }
  if (found == nullptr) return i;
  if (context == ReferenceContext::Attribute && text[i + length - 1] != ';' && i + length < n &&
      (IsAlnum(text[i + length]) || text[i + length] == '=')) {
    return i;
  }
  if (nbspAsSpace && found->first == 0xA0) {
    out += ' ';
    return i + length;
  }
  AppendUtf8(out, found->first);
  if (found->second != 0) AppendUtf8(out, found->second);
  return i + length;
}

}  // namespace

void AppendDecoded(std::string_view text, ReferenceContext context, std::string& out,
                   bool nbspAsSpace) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const void* hit = std::memchr(text.data() + i, '&', n - i);
    const std::size_t amp =
        hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : n;
    out.append(text.data() + i, amp - i);
    if (amp >= n) break;
    std::size_t next = amp + 1;
    std::size_t end = next;
    if (next < n && text[next] == '#') {
      end = DecodeNumeric(text, next, out);
    } else if (next < n) {
      end = DecodeNamed(text, next, context, nbspAsSpace, out);
    }
    if (end == next) {
      out += '&';  // starts no reference
      end = next;
    }
    i = end;
  }
}

std::string DecodeReferences(std::string_view text, ReferenceContext context) {
  std::string out;
  out.reserve(text.size());
  AppendDecoded(text, context, out);
  return out;
}

}  // namespace corvenna
