#include "core/html/PageCharset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/html/CharacterReferences.h"
#include "core/html/HtmlTokenizer.h"
#include "core/text/Simd.h"
#include "core/text/TextHelpers.h"

namespace corvenna {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (IsHtmlSpace(text.front()) || text.front() == '"' || text.front() == '\''))
    text.remove_prefix(1);
  while (!text.empty() && (IsHtmlSpace(text.back()) || text.back() == '"' || text.back() == '\''))
    text.remove_suffix(1);
  return text;
}

// The value of "charset=" in a Content-Type value, or empty.
std::string_view CharsetParameter(std::string_view value) {
  const std::string lower = LowerAscii(value);
  std::size_t at = 0;
  while ((at = lower.find("charset", at)) != std::string::npos) {
    std::size_t i = at + 7;
    while (i < value.size() && IsHtmlSpace(value[i])) ++i;
    if (i < value.size() && value[i] == '=') {
      ++i;
      std::size_t end = i;
      while (end < value.size() && value[end] != ';') ++end;
      return TrimBlanks(value.substr(i, end - i));
    }
    at = i;
  }
  return {};
}

// Where a label was read: a UTF-16 label means UTF-16 only in the Content-Type header, as a
// <meta> that can be read at all is in an ASCII-compatible encoding.
enum class LabelFrom { Header, Meta };

// The iconv name for an encoding label, or empty for an unknown one.
std::string IconvName(std::string_view label, LabelFrom from) {
  const std::string l = LowerAscii(TrimBlanks(label));
  if (l.empty()) return {};
  for (const std::string_view little :
       {"utf-16", "utf-16le", "unicode", "ucs-2", "csunicode", "iso-10646-ucs-2", "unicodefeff"})
    if (l == little) return from == LabelFrom::Header ? "UTF-16LE" : "UTF-8";
  for (const std::string_view big : {"utf-16be", "unicodefffe"})
    if (l == big) return from == LabelFrom::Header ? "UTF-16BE" : "UTF-8";
  struct Alias {
    std::string_view label;
    std::string_view name;
  };
  static constexpr std::array<Alias, 27> kAliases = {{
      {"utf-8", "UTF-8"},
      {"utf8", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      // The Latin-1 and ASCII labels read as windows-1252, as in a browser.
      {"iso-8859-1", "CP1252"},
      {"iso8859-1", "CP1252"},
      {"iso_8859-1", "CP1252"},
      {"latin1", "CP1252"},
      {"l1", "CP1252"},
      {"us-ascii", "CP1252"},
      {"ascii", "CP1252"},
      {"windows-1252", "CP1252"},
      {"cp1252", "CP1252"},
      {"x-cp1252", "CP1252"},
      {"x-user-defined", "CP1252"},
      {"shift_jis", "CP932"},
      {"shift-jis", "CP932"},
      {"sjis", "CP932"},
      {"x-sjis", "CP932"},
      {"ms_kanji", "CP932"},
      {"windows-31j", "CP932"},
      {"gb2312", "GB18030"},
      {"gbk", "GB18030"},
      {"x-gbk", "GB18030"},
      {"gb18030", "GB18030"},
      {"euc-kr", "CP949"},
      {"big5", "BIG5-HKSCS"},
      {"iso-8859-9", "CP1254"},
  }};
  for (const Alias& alias : kAliases)
    if (alias.label == l) return std::string(alias.name);
  // Other labels (iso-8859-2, windows-1251, koi8-r, euc-jp, ...) as iconv knows them; the wide
  // and the seven-bit Unicode forms are no labels a browser knows.
  std::string name;
  for (const char c : l) name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  for (const std::string_view unknown : {"UTF-16", "UTF-32", "UCS", "UTF-7", "UTF7", "UNICODE"})
    if (name.starts_with(unknown)) return {};
  const iconv_t probe = iconv_open("UTF-8", name.c_str());
  if (probe == reinterpret_cast<iconv_t>(-1)) return {};
  iconv_close(probe);
  return name;
}

// Reads <meta charset> and <meta http-equiv="content-type" content="...charset=..."> tags.
class MetaCharset final : public HtmlTokenSink {
 public:
  MetaCharset() { ignoresText = true; }
  void OnText(std::string_view, TextKind) override {}
  bool OnStartTag(std::string_view name) override {
    meta_ = NameIs(name, "meta");
    charset_ = httpEquiv_ = content_ = WantedAttribute{};
    return meta_;
  }
  void OnAttribute(std::string_view name, std::string_view value) override {
    if (NameIs(name, "charset")) charset_.Take(value);
    if (NameIs(name, "http-equiv")) httpEquiv_.Take(value);
    if (NameIs(name, "content")) content_.Take(value);
  }
  void OnStartTagEnd(bool) override {
    if (!meta_) return;
    std::string name;
    if (charset_.seen) {
      name =
          IconvName(DecodeReferences(charset_.raw, ReferenceContext::Attribute), LabelFrom::Meta);
    } else if (httpEquiv_.seen && content_.seen &&
               NameIs(TrimBlanks(httpEquiv_.raw), "content-type")) {
      const std::string content = DecodeReferences(content_.raw, ReferenceContext::Attribute);
      name = IconvName(CharsetParameter(content), LabelFrom::Meta);
    }
    if (!name.empty()) {
      found = name;
      stop = true;
    }
  }
  void OnEndTag(std::string_view) override {}

  std::string found;

 private:
  bool meta_ = false;
  WantedAttribute charset_, httpEquiv_, content_;
};

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
inline std::size_t Utf8SequenceAt(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  const std::size_t n = s.size();
  if (c < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + 1 >= n || b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if (i + k >= n || (b(i + k) & 0xC0) != 0x80) return 0;
  return len;
}

// Where the first invalid UTF-8 byte is, or npos.
std::size_t FirstInvalidUtf8(std::string_view s) {
  const std::size_t n = s.size();
  const char* p = s.data();
  std::size_t i = 0;
  while (i < n) {
    // Sixteen ASCII bytes at a time; the first byte above 127 is where to look.
    if (i + 16 <= n) {
      const unsigned high = simd::MoveMask(simd::Load(p + i));
      if (high == 0) {
        i += 16;
        continue;
      }
      i += static_cast<std::size_t>(__builtin_ctz(high));
    } else if (static_cast<unsigned char>(p[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = Utf8SequenceAt(s, i);
    if (len == 0) return i;
    i += len;
  }
  return std::string_view::npos;
}

// Valid UTF-8 with every invalid stretch as U+FFFD, one for each maximal bad subpart.
void AppendRepaired(std::string_view s, std::size_t from, std::string& out) {
  out.append(s.substr(0, from));
  std::size_t i = from;
  while (i < s.size()) {
    const std::size_t len = Utf8SequenceAt(s, i);
    if (len > 0) {
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    out += kReplacement;
    // Skip the lead byte and the continuation bytes that were still a valid start of a sequence.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    ++i;
    unsigned char lo = 0x80, hi = 0xBF;
    std::size_t need = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    while (need > 0 && i < s.size()) {
      const unsigned char d = static_cast<unsigned char>(s[i]);
      if (d < lo || d > hi) break;
      lo = 0x80;
      hi = 0xBF;
      ++i;
      --need;
    }
  }
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  return FirstInvalidUtf8(text) == std::string_view::npos;
}

void AppendValidUtf8(std::string_view text, std::string& out) {
  const std::size_t bad = FirstInvalidUtf8(text);
  if (bad == std::string_view::npos) {
    out.append(text);
    return;
  }
  AppendRepaired(text, bad, out);
}

namespace {

// The encoding a byte order mark or the Content-Type header gives, or empty. The mark comes
// first, as in a browser.
std::string MarkedOrDeclaredCharset(std::string_view contentType, std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) return "UTF-8";
  if (body.starts_with("\xFE\xFF")) return "UTF-16BE";
  if (body.starts_with("\xFF\xFE")) return "UTF-16LE";
  return IconvName(CharsetParameter(contentType), LabelFrom::Header);
}

bool IsUtf16(const std::string& charset) {
  return charset == "UTF-16LE" || charset == "UTF-16BE";
}

}  // namespace

bool IsUtf16Page(std::string_view contentType, std::string_view body) {
  return IsUtf16(MarkedOrDeclaredCharset(contentType, body));
}

std::string PageCharset(std::string_view contentType, std::string_view body) {
  std::string name = MarkedOrDeclaredCharset(contentType, body);
  if (!name.empty()) return name;
  MetaCharset meta;
  TokenizeHtml(body.substr(0, 1024), meta);
  return meta.found.empty() ? "UTF-8" : meta.found;
}

std::optional<std::string> PageToUtf8(std::string_view body, const std::string& charset) {
  if (charset == "UTF-8") {
    if (!body.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    return std::string(body.substr(3));
  }
  // A UTF-16 text's own mark is no character of it; a bad character is a whole code unit.
  const bool utf16 = IsUtf16(charset);
  if (utf16 && (body.starts_with(charset == "UTF-16LE" ? "\xFF\xFE" : "\xFE\xFF")))
    body.remove_prefix(2);
  const std::size_t unit = utf16 ? 2 : 1;
  const iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return PageToUtf8(body, "UTF-8");  // not reached
  std::string out;
  out.resize(body.size() + body.size() / 2 + 64);
  char* in = const_cast<char*>(body.data());
  std::size_t inLeft = body.size();
  std::size_t used = 0;
  while (inLeft > 0) {
    char* to = out.data() + used;
    std::size_t room = out.size() - used;
    const std::size_t done = iconv(cd, &in, &inLeft, &to, &room);
    used = out.size() - room;
    if (done != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG || room < kReplacement.size()) {
      out.resize(out.size() + inLeft + inLeft / 2 + 64);
      continue;
    }
    // A byte that starts no character, or a character cut off by the page's end. Browsers read a
    // lone 0x80 in a GBK or GB18030 page as the euro sign, which iconv's GB18030 lacks.
    const bool cut = errno == EINVAL;
    const bool euro = !cut && charset == "GB18030" && static_cast<unsigned char>(*in) == 0x80;
    const std::string_view put = euro ? std::string_view("\xE2\x82\xAC") : kReplacement;
    out.replace(used, put.size(), put);
    used += put.size();
    const std::size_t skipped = std::min(unit, inLeft);
    in += skipped;
    inLeft -= skipped;
    if (cut) {
      // The rest cannot complete a character: each byte is read again from a clean state.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // A shifting encoding returns to its first state.
  char* to = out.data() + used;
  std::size_t room = out.size() - used;
  if (iconv(cd, nullptr, nullptr, &to, &room) != static_cast<std::size_t>(-1))
    used = out.size() - room;
  iconv_close(cd);
  out.resize(used);
  return out;
}

}  // namespace corvenna
