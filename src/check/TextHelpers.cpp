#include "check/TextHelpers.h"

#include <emmintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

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
  const __m128i orFirst = _mm_set1_epi8(static_cast<char>(firstLetter ? 0x20 : 0));
  const __m128i orFinal = _mm_set1_epi8(static_cast<char>(finalLetter ? 0x20 : 0));
  const __m128i wantFirst = _mm_set1_epi8(static_cast<char>(firstLetter ? (first | 0x20) : first));
  const __m128i wantFinal =
      _mm_set1_epi8(static_cast<char>(finalLetter ? (lastByte | 0x20) : lastByte));

  std::size_t i = 0;
  for (; i + last + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + last));
    const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, orFirst), wantFirst),
                                       _mm_cmpeq_epi8(_mm_or_si128(b, orFinal), wantFinal));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    while (mask != 0) {
      const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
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

void EnsureScheme(std::string& text) {
  if (TextPos("http://", text, false) != 1 && TextPos("https://", text, false) != 1) {
    text.insert(0, "http://");
  }
}

std::string HtmlEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\0':
        return out;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

void AppendUtf8(std::string& out, std::uint32_t cp) {
  // Code point 0, surrogates and values past Unicode's range are not characters.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') {
    v = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    v = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    v = c - 'A' + 10;
  }
  return v < base ? v : -1;
}

struct NumericRef {
  std::size_t end = 0;     // index just past the reference
  std::uint32_t code = 0;  // 0 stands for "no character"
  bool valid = false;
};

// Reads the number of "&#..." at text[i] (i points at '#'): leading blanks, a sign, a hex prefix
// ($, x, X, 0x, 0X) or decimal digits. A reference ends at its ';' or, when the number stops at
// something else, right after its digits; one with neither digits nor ';' is not a reference.
NumericRef ReadNumericRef(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  std::size_t p = i + 1;
  while (p < n && text[p] == ' ') ++p;
  bool negative = false;
  if (p < n && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
  int base = 10;
  if (p < n && (text[p] == '$' || text[p] == 'x' || text[p] == 'X')) {
    base = 16;
    ++p;
  } else if (p + 1 < n && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X')) {
    base = 16;
    p += 2;
  }
  std::uint64_t value = 0;
  bool digits = false;
  for (int d; p < n && (d = DigitValue(text[p], base)) >= 0; ++p) {
    digits = true;
    // Saturate: anything past U+10FFFF is equally out of range.
    if (value <= 0x10FFFF) value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  NumericRef ref;
  if (p < n && text[p] == ';') {
    ref.end = p + 1;
  } else if (digits) {
    ref.end = p;
  } else {
    return ref;
  }
  ref.valid = true;
  ref.code = (negative || value > 0x10FFFF) ? 0 : static_cast<std::uint32_t>(value);
  return ref;
}

bool ContinuesWith(std::string_view text, std::size_t i, std::string_view word) {
  return text.substr(i, word.size()) == word;
}

}  // namespace

std::string HtmlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c != '&' || i + 1 >= n) {
      out += c;
      ++i;
      continue;
    }
    const std::size_t next = i + 1;
    struct Named {
      std::string_view name;
      char value;
    };
    static constexpr Named kNamed[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"nbsp;", ' '}, {"quot;", '"'}};
    bool decoded = false;
    for (const Named& entity : kNamed) {
      if (ContinuesWith(text, next, entity.name)) {
        out += entity.value;
        i = next + entity.name.size();
        decoded = true;
        break;
      }
    }
    if (!decoded && text[next] == '#') {
      const NumericRef ref = ReadNumericRef(text, next);
      if (ref.valid) {
        AppendUtf8(out, ref.code);
        i = ref.end;
        decoded = true;
      }
    }
    if (!decoded) {
      // Not an entity this program knows: the ampersand is plain text.
      out += '&';
      ++i;
    }
  }
  return out;
}

std::string ExtractHref(std::string_view cell) {
  const std::size_t a = TextPos("href=\"", cell, true);
  // Without href=" the position counts as 0, so the rest starts at the sixth byte.
  const std::size_t from = a + 5;
  if (from >= cell.size()) return {};
  const std::string_view rest = cell.substr(from);
  const std::size_t b = TextPos("\"", rest, true);
  return b == 0 ? std::string() : std::string(rest.substr(0, b - 1));
}

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

std::string Trim(std::string_view text) {
  return std::string(TrimView(text));
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

}  // namespace corvenna
