#include "core/formats/BacklinkExport.h"

#include <iconv.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>

#include "core/text/TextHelpers.h"

namespace corvenna {
namespace {

// What an export's column says about a link.
enum class Role { Url, Target, Anchor, Nofollow, Ugc, Sponsored, FirstSeen, LastSeen };

struct KnownHeader {
  std::string_view key;  // as HeaderKey gives it
  Role role;
};

// The header names of the exports, by HeaderKey. Google Search Console: "Linking page",
// "Last crawled"; Ahrefs: "Referring page URL", "Target URL", "Anchor", "Nofollow", "UGC",
// "Sponsored", "First seen", "Last seen"; Semrush: "Source url", "Target url", "Anchor",
// "Nofollow", "Sponsored", "Ugc", "First seen", "Last seen"; Majestic: "SourceURL", "TargetURL",
// "AnchorText", "FlagNoFollow", "FirstIndexedDate", "LastSeenDate".
constexpr std::array<KnownHeader, 16> kHeaders = {{
    {"linkingpage", Role::Url},
    {"referringpageurl", Role::Url},
    {"sourceurl", Role::Url},
    {"targeturl", Role::Target},
    {"anchor", Role::Anchor},
    {"anchortext", Role::Anchor},
    {"nofollow", Role::Nofollow},
    {"flagnofollow", Role::Nofollow},
    {"ugc", Role::Ugc},
    {"sponsored", Role::Sponsored},
    {"firstseen", Role::FirstSeen},
    {"firstindexeddate", Role::FirstSeen},
    {"lastseen", Role::LastSeen},
    {"lastseendate", Role::LastSeen},
    {"lastcrawled", Role::LastSeen},
    {"lastcrawl", Role::LastSeen},
}};

std::string FromUtf16(std::string_view bytes, const char* encoding) {
  std::string out;
  iconv_t cd = iconv_open("UTF-8", encoding);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  out.resize(bytes.size() * 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  std::size_t done = 0;
  while (inLeft > 1) {
    char* outPtr = out.data() + done;
    std::size_t outLeft = out.size() - done;
    const std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    done = out.size() - outLeft;
    if (result != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else if (errno == EILSEQ || errno == EINVAL) {
      // A damaged unit, or a surrogate cut off by the end, reads as the replacement character;
      // the rest still reads. A lone last byte is no character at all.
      if (inLeft < 2) break;
      if (out.size() - done < 3) out.resize(out.size() * 2);
      out.replace(done, 3, "\xEF\xBF\xBD");
      done += 3;
      in += 2;
      inLeft -= 2;
    } else {
      break;
    }
  }
  iconv_close(cd);
  out.resize(done);
  return out;
}

// The text as UTF-8, its byte-order mark gone.
std::string DecodeText(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return FromUtf16(bytes.substr(2), "UTF-16LE");
  if (bytes.starts_with("\xFE\xFF")) return FromUtf16(bytes.substr(2), "UTF-16BE");
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return std::string(bytes);
}

// Reads delimited records one at a time; a quoted field may hold delimiters, doubled quotes and
// line breaks. Without a delimiter a record is its line. The fields are views into the text, or
// into the reader's own copies for the few quoted fields that hold doubled quotes; they last until
// the next record is read.
class RecordReader final {
 public:
  RecordReader(std::string_view text, std::optional<char> delimiter)
      : text_(text), delimiter_(delimiter.value_or('\n')), quoting_(delimiter.has_value()) {}

  bool Next(std::vector<std::string_view>& fields) {
    fields.clear();
    copies_.clear();
    if (pos_ >= text_.size()) return false;
    for (;;) {
      fields.push_back(ReadField());
      if (pos_ >= text_.size()) return true;
      const char c = text_[pos_++];
      if (c == delimiter_ && quoting_) continue;
      if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
      return true;
    }
  }

 private:
  bool EndsField(char c) const { return c == '\n' || c == '\r' || (quoting_ && c == delimiter_); }

  // The field at pos_, leaving pos_ at the delimiter or line break after it (or the end).
  std::string_view ReadField() {
    std::size_t start = pos_;
    while (start < text_.size() && text_[start] == ' ' && !EndsField(' ')) ++start;
    if (!quoting_ || start >= text_.size() || text_[start] != '"') {
      std::size_t end = pos_;
      while (end < text_.size() && !EndsField(text_[end])) ++end;
      const std::string_view field = text_.substr(pos_, end - pos_);
      pos_ = end;
      return field;
    }
    // A quoted field: the text up to the closing quote, a doubled quote standing for one.
    std::size_t from = start + 1;
    std::string* copy = nullptr;
    for (;;) {
      const std::size_t quote = text_.find('"', from);
      if (quote == std::string_view::npos) {  // never closed: the rest of the file
        pos_ = text_.size();
        if (copy == nullptr) return text_.substr(from);
        copy->append(text_.substr(from));
        return *copy;
      }
      if (quote + 1 < text_.size() && text_[quote + 1] == '"') {
        if (copy == nullptr) copy = &copies_.emplace_back();
        copy->append(text_.substr(from, quote + 1 - from));
        from = quote + 2;
        continue;
      }
      std::size_t end = quote + 1;
      while (end < text_.size() && !EndsField(text_[end])) ++end;
      const std::string_view after = text_.substr(quote + 1, end - quote - 1);
      pos_ = end;
      if (copy == nullptr && after.empty()) return text_.substr(from, quote - from);
      if (copy == nullptr) copy = &copies_.emplace_back();
      copy->append(text_.substr(from, quote - from)).append(after);
      return *copy;
    }
  }

  std::string_view text_;
  char delimiter_;
  bool quoting_;
  std::size_t pos_ = 0;
  std::deque<std::string> copies_;
};

std::string_view FirstLine(std::string_view text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

// The delimiter the header uses most, outside quotes: a tab, a comma or a semicolon.
std::optional<char> HeaderDelimiter(std::string_view header) {
  std::array<int, 3> counts{};
  constexpr std::array<char, 3> kDelimiters = {'\t', ',', ';'};
  bool quoted = false;
  for (const char c : header) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    for (std::size_t i = 0; i < kDelimiters.size(); ++i) counts[i] += c == kDelimiters[i];
  }
  const auto most = std::max_element(counts.begin(), counts.end());
  if (*most == 0) return std::nullopt;
  return kDelimiters[static_cast<std::size_t>(most - counts.begin())];
}

// An address as a list gives it: with a scheme, or a host name without blanks.
bool LooksLikeAddress(std::string_view field) {
  field = TrimView(field);
  if (field.empty()) return false;
  if (StartsWithNoCase(field, "http://") || StartsWithNoCase(field, "https://")) return true;
  return std::none_of(field.begin(), field.end(),
                      [](char c) { return static_cast<unsigned char>(c) <= 32 || c == ','; }) &&
         field.find('.') != std::string_view::npos;
}

std::optional<bool> FlagValue(std::string_view text) {
  const std::string value = LowerAscii(TrimView(text));
  if (value == "true" || value == "yes" || value == "1" || value == "y" || value == "+")
    return true;
  if (value == "false" || value == "no" || value == "0" || value == "n" || value == "-")
    return false;
  return std::nullopt;
}

struct ColumnMap {
  std::array<int, 8> column{-1, -1, -1, -1, -1, -1, -1, -1};
  int Of(Role role) const { return column[static_cast<std::size_t>(role)]; }
};

ColumnMap MapHeader(const std::vector<std::string_view>& header) {
  ColumnMap map;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string key = HeaderKey(header[i]);
    for (const KnownHeader& known : kHeaders) {
      int& column = map.column[static_cast<std::size_t>(known.role)];
      if (known.key == key && column < 0) column = static_cast<int>(i);
    }
  }
  return map;
}

std::string SourceOf(const std::vector<std::string_view>& header, const ColumnMap& map) {
  const std::string key = HeaderKey(header[static_cast<std::size_t>(map.Of(Role::Url))]);
  if (key == "linkingpage") return "Google Search Console";
  if (key == "referringpageurl") return "Ahrefs";
  const bool majestic = std::any_of(header.begin(), header.end(), [](std::string_view name) {
    const std::string k = HeaderKey(name);
    return k == "flagnofollow" || k == "anchortext" || k == "firstindexeddate";
  });
  return majestic ? "Majestic" : "Semrush";
}

std::string_view Field(const std::vector<std::string_view>& fields, int column) {
  return column >= 0 && static_cast<std::size_t>(column) < fields.size()
             ? fields[static_cast<std::size_t>(column)]
             : std::string_view();
}

void ReadExport(RecordReader& records, const ColumnMap& map, BacklinkList& list) {
  std::vector<std::string_view> fields;
  const int flags[] = {map.Of(Role::Nofollow), map.Of(Role::Ugc), map.Of(Role::Sponsored)};
  while (records.Next(fields)) {
    const std::string_view url = TrimView(Field(fields, map.Of(Role::Url)));
    if (url.empty()) continue;
    ExportedLink link;
    link.backlinkUrl = url;
    link.targetUrl = TrimView(Field(fields, map.Of(Role::Target)));
    if (map.Of(Role::Anchor) >= 0) link.anchor = Field(fields, map.Of(Role::Anchor));
    for (const int column : flags) {
      if (column < 0) continue;
      const std::optional<bool> flag = FlagValue(Field(fields, column));
      if (flag && *flag) {
        link.nofollow = true;
        break;
      }
      if (flag) link.nofollow = false;
    }
    link.firstSeen = TrimView(Field(fields, map.Of(Role::FirstSeen)));
    link.lastSeen = TrimView(Field(fields, map.Of(Role::LastSeen)));
    link.claimed = true;
    list.links.push_back(std::move(link));
  }
}

}  // namespace

std::string HeaderKey(std::string_view name) {
  std::string key;
  for (const char c : name)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      key += c;
    else if (c >= 'A' && c <= 'Z')
      key += static_cast<char>(c - 'A' + 'a');
  return key;
}

BacklinkList ReadBacklinkList(std::string_view bytes) {
  BacklinkList list;
  std::string text = DecodeText(bytes);
  const std::string_view header = FirstLine(text);
  const std::optional<char> delimiter = HeaderDelimiter(header);
  std::vector<std::string_view> fields;
  RecordReader records(text, delimiter);
  records.Next(fields);
  if (const ColumnMap map = MapHeader(fields); map.Of(Role::Url) >= 0) {
    list.kind = BacklinkList::Kind::Export;
    list.source = SourceOf(fields, map);
    ReadExport(records, map, list);
    list.note = list.source + " backlinks export: " + std::to_string(list.links.size()) +
                (list.links.size() == 1 ? " link" : " links");
    return list;
  }
  if (LooksLikeAddress(fields.empty() ? std::string_view() : fields.front()) ||
      TrimView(header).empty()) {
    list.plainText = std::move(text);
    return list;
  }
  // An unknown header, perhaps a known export's in another language: its first column is read
  // when it holds an address on every row.
  bool allAddresses = true;
  std::vector<ExportedLink> links;
  while (records.Next(fields)) {
    if (fields.size() == 1 && TrimView(fields.front()).empty()) continue;
    if (!LooksLikeAddress(fields.front())) {
      allAddresses = false;
      break;
    }
    ExportedLink link;
    link.backlinkUrl = TrimView(fields.front());
    links.push_back(std::move(link));
  }
  if (allAddresses && !links.empty()) {
    list.kind = BacklinkList::Kind::FirstColumn;
    list.links = std::move(links);
    list.note = "the header \"" + std::string(header.substr(0, 80)) +
                "\" is not one of a known export; read the first column as backlink URLs";
    return list;
  }
  if (delimiter) {
    list.kind = BacklinkList::Kind::Refused;
    list.note =
        "the file is neither a known backlink export nor a list of addresses: its first line is "
        "not a known header, and its first column does not hold an address on every row";
    return list;
  }
  list.plainText = std::move(text);
  return list;
}

}  // namespace corvenna
