#include "core/formats/HtmlReport.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/formats/CellText.h"
#include "core/formats/TextOutput.h"
#include "core/text/HiddenPasswords.h"
#include "core/text/TextHelpers.h"
#include "core/text/TextLines.h"

namespace corvenna {
namespace {

std::string Hex6(std::uint32_t rgb) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(6, '0');
  for (int i = 5; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[rgb & 0xF];
    rgb >>= 4;
  }
  return out;
}

// The replacement character, written for bytes a report cannot hold.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// A font's name inside the style block: a NUL, '<' or '>' in it would end the report or the
// block, so each becomes the replacement character.
std::string FontFamilyForStyle(std::string_view family) {
  std::string out;
  for (const char c : family) {
    if (c == '\0' || c == '<' || c == '>')
      out += kReplacement;
    else
      out += c;
  }
  return out;
}

std::string StyleString(std::uint32_t background, std::uint32_t text, const HtmlReportStyle& s) {
  std::string out = "background-color: #" + Hex6(background) + ";color: #" + Hex6(text) +
                    ";font-size:" + std::to_string(s.fontPointSize) + "pt";
  if (s.fontItalic) out += ";font-style: italic";
  if (s.fontBold) out += ";font-weight: bold";
  // Every cell is aligned left and top: left alignment writes nothing.
  out += ";font-family: " + FontFamilyForStyle(s.fontFamily) + ";vertical-align: top";
  return out;
}

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Bytes that decide how a cell is written: a colon or a '<' can start a URL or the program's own
// link markup, and a line break keeps a text from being an address; '<', '>' and '&' are escaped;
// a NUL becomes the replacement character; an '@' can end an address's password.
enum CellByte : std::uint8_t {
  kGreater = 1,
  kBreak = 2,
  kColon = 8,
  kLess = 16,
  kAmpersand = 32,
  kNul = 64,
  kAt = 128
};

constexpr std::array<ByteClass, 8> kCellBytes = {{{'@', kAt},
                                                  {'>', kGreater},
                                                  {'\n', kBreak},
                                                  {'\0', kNul},
                                                  {'\r', kBreak},
                                                  {':', kColon},
                                                  {'<', kLess},
                                                  {'&', kAmpersand}}};

// Whether an address, after any leading blanks, has a scheme a report may link to: a browser
// runs a javascript: or data: link opened from the report.
bool HasLinkableScheme(std::string_view address) {
  while (!address.empty() && address.front() != '\0' &&
         static_cast<unsigned char>(address.front()) <= 32)
    address.remove_prefix(1);
  for (const std::string_view scheme : {"http://", "https://", "ftp://", "mailto:"})
    if (StartsWithNoCase(address, scheme)) return true;
  return false;
}

// The link markup this program writes into the Anchor Text column, <a href="target">text</a>,
// taken apart: the report writes the link again from its address and text, so nothing else in
// the cell, however it is shaped, reaches the report as markup.
struct OwnLink {
  std::string_view address;
  std::string_view text;  // the anchor text with its '<' and '>' written as references
};

// The cell as the program's own link markup, with a linkable target on one line and no further
// tag in the text; nullopt for any other cell. A line break in the target would be written as
// "<br>" inside the href, where the link targets added after it would end the attribute.
std::optional<OwnLink> TakeApartOwnLink(std::string_view t) {
  constexpr std::string_view kOpen = "<a href=\"";
  constexpr std::string_view kClose = "</a>";
  if (!t.starts_with(kOpen) || !t.ends_with(kClose)) return std::nullopt;
  const std::size_t hrefEnd = t.find("\">", kOpen.size());
  if (hrefEnd == std::string_view::npos || hrefEnd + 2 > t.size() - kClose.size())
    return std::nullopt;
  const OwnLink link{t.substr(kOpen.size(), hrefEnd - kOpen.size()),
                     t.substr(hrefEnd + 2, t.size() - kClose.size() - hrefEnd - 2)};
  if (!HasLinkableScheme(link.address) || link.text.find('<') != std::string_view::npos ||
      link.address.find_first_of("\r\n") != std::string_view::npos)
    return std::nullopt;
  return link;
}

// Appends text with each byte of `escaped` written as its character reference.
void AppendEscaped(std::string& out, std::string_view text, std::string_view escaped) {
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t at = std::min(text.find_first_of(escaped, from), text.size());
    out.append(text.substr(from, at - from));
    if (at == text.size()) break;
    switch (text[at]) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      default:  // '"'
        out += "&quot;";
    }
    from = at + 1;
  }
}

// The program's link written from its parts: the address escaped for a quoted attribute, the text
// with any '>' escaped. The text's '&' stays, as the '<' and '>' the program wrote there are
// references already, and a bare '&' cannot open a tag.
void AppendOwnLink(std::string& out, const OwnLink& link) {
  out += "<a href=\"";
  AppendEscaped(out, link.address, "<>&\"");
  out += "\">";
  AppendEscaped(out, link.text, "<>");
  out += "</a>";
}

// The text with each NUL as the replacement character: a browser would end the report there.
std::string_view WithoutNul(std::string_view t, std::string& out) {
  out.clear();
  for (const char c : t) {
    if (c == '\0')
      out += kReplacement;
    else
      out += c;
  }
  return out;
}

// How the report writes a cell's text: as it is, or escaped, and whether as a link.
struct CellForm {
  std::string_view text;
  bool link = false;
  bool quoteHref = false;  // a blank or a quote in the address would end an unquoted href
};

// Where FormOf writes a cell's text when it changes.
struct CellScratch {
  std::string hidden;
  std::string nulFree;
  std::string escaped;
};

// Cells come from strangers (pages, received projects): the program's own link markup is written
// again from its address and text, everything else has '<', '>' and '&' escaped, and only an
// address with a linkable scheme becomes a link. The usual cell, none of those bytes in it, is
// written as it is. A report is passed on: it shows no address's password.
CellForm FormOf(std::string_view t, unsigned classes, bool urlColumn, CellScratch& cellScratch) {
  if (classes & kAt) {
    cellScratch.hidden = urlColumn ? HideUrlPassword(t) : HidePasswords(t);
    t = cellScratch.hidden;
    classes = ByteClassesIn<kCellBytes>(t);
  }
  if (classes & kNul) {
    t = WithoutNul(t, cellScratch.nulFree);
    classes = ByteClassesIn<kCellBytes>(t);
  }
  if (!(classes & (kLess | kGreater | kColon | kAmpersand))) return {t};
  std::string& scratch = cellScratch.escaped;
  if (classes & kLess) {
    if (const std::optional<OwnLink> link = TakeApartOwnLink(t)) {
      scratch.clear();
      AppendOwnLink(scratch, *link);
      return {scratch};
    }
  }
  CellForm form;
  // A text with line breaks is no address: its breaks would be markup inside the href.
  form.link = (classes & kColon) && !(classes & kBreak) &&
              (Contains(t, "://") || Contains(t, "mailto:")) && HasLinkableScheme(t);
  const auto quotedInHref = [](char c) {
    return c != '\0' && (static_cast<unsigned char>(c) <= 32 || c == '\'' || c == '`' || c == '"' ||
                         c == '<' || c == '>');
  };
  // The usual address: nothing to escape, so it is written as it is.
  if (!(classes & (kLess | kGreater | kAmpersand)) &&
      (!form.link || t.find('"') == std::string_view::npos)) {
    form.text = t;
    form.quoteHref = form.link && std::any_of(t.begin(), t.end(), quotedInHref);
    return form;
  }
  // Runs of plain bytes are copied whole, between the bytes that are escaped.
  scratch.clear();
  AppendEscaped(scratch, t, form.link ? "<>&\"" : "<>&");
  form.quoteHref = form.link && std::any_of(t.begin(), t.end(), quotedInHref);
  form.text = scratch;
  return form;
}

// Appends the cell's content: CRs become "<br>" (the LF after one stays, so the cell's line breaks
// in the file too), URLs are wrapped in a link, and a blank cell is a non-breaking space.
void AppendCellContent(std::string& out, const ResultsTable& table, int col, int row, bool header,
                       std::string& scratch, CellScratch& cellScratch) {
  const std::string_view saved = CellSaveView(table, col, row, true, scratch);
  // A CR turns into "<br>", so a cell holding one is never blank.
  if (header ? saved.empty() : IsBlank(saved) && saved.find('\r') == std::string_view::npos) {
    out += "&nbsp;";
    return;
  }
  const CellForm form =
      FormOf(saved, ByteClassesIn<kCellBytes>(saved), col == ResultsTable::kUrlColumn, cellScratch);
  const std::string_view t = form.text;
  const auto appendText = [&out, &t] {
    if (t.find('\r') == std::string_view::npos) {
      out += t;
      return;
    }
    for (const char c : t) {
      if (c == '\r')
        out += "<br>";
      else
        out += c;
    }
  };
  if (form.link) {
    out += form.quoteHref ? "<a href=\"" : "<a href=";
    appendText();
    if (form.quoteHref) out += '"';
    out += '>';
    appendText();
    out += "</a>";
  } else {
    appendText();
  }
}

std::uint32_t DarkenChannel(std::uint32_t v) {
  const std::uint32_t tenths = v * 9;  // v - v * 10 / 100, in tenths
  std::uint32_t q = tenths / 10;
  const std::uint32_t remainder = tenths % 10;
  if (remainder > 5 || (remainder == 5 && q % 2 == 1)) ++q;
  return q;
}

}  // namespace

std::uint32_t DarkenColour(std::uint32_t rgb) {
  return (DarkenChannel((rgb >> 16) & 0xFF) << 16) | (DarkenChannel((rgb >> 8) & 0xFF) << 8) |
         DarkenChannel(rgb & 0xFF);
}

namespace {

// The style classes, each row's kind and the stage-1 text around the cells.
class ReportLayout final {
 public:
  // A row is a header row, a data row or a marked data row.
  enum Kind { kHeader, kData, kMarked };

  ReportLayout(const ResultsTable& table, const HtmlReportStyle& style)
      : style_(style), hasHeader_(table.HasHeaderRow()) {
    // The classes are numbered in the order in which rows first use them, so that order is
    // found before anything is written.
    const std::string styles[] = {
        StyleString(style.headerBackground, style.headerText, style),
        StyleString(style.dataBackground, style.dataText, style),
        StyleString(DarkenColour(style.dataBackground), style.dataText, style)};
    // Kinds whose style strings are equal share a class.
    std::vector<std::string> classes;
    std::size_t classOfKind[3] = {};
    bool seen[3] = {};
    for (int r = 0; r < table.RowCount(); ++r) {
      const Kind kind = KindOf(r);
      if (seen[kind]) continue;
      seen[kind] = true;
      const auto found = std::find(classes.begin(), classes.end(), styles[kind]);
      classOfKind[kind] = static_cast<std::size_t>(found - classes.begin());
      if (found == classes.end()) classes.push_back(styles[kind]);
      if (seen[kHeader] + seen[kData] + seen[kMarked] == 3) break;
    }
    for (int kind = 0; kind < 3; ++kind)
      cellStarts_[kind] =
          "<td class=\"c" + std::to_string(classOfKind[kind]) + "\" nowrap=\"nowrap\">";
    head_ = "<style>\r\n";
    for (std::size_t n = 0; n < classes.size(); ++n)
      head_ += ".c" + std::to_string(n) + " {" + classes[n] + "}\r\n";
    head_ += "</style>\r\n";
    head_ += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\"  width=\"100%\">\r\n";
  }

  Kind KindOf(int row) const {
    if (hasHeader_ && row == 0) return kHeader;  // without one, row 0 is a data row too
    return style_.selectedRows.count(row) > 0 && row != style_.cursorRow ? kMarked : kData;
  }
  // The style block and the table's opening tag.
  const std::string& Head() const { return head_; }
  const std::string& CellStart(Kind kind) const { return cellStarts_[kind]; }

 private:
  const HtmlReportStyle& style_;
  bool hasHeader_;
  std::string head_;
  std::string cellStarts_[3];
};

constexpr std::string_view kTarget = " target=\"_blank\"";

}  // namespace

std::string WriteTableHtml(const ResultsTable& table, const HtmlReportStyle& style) {
  const ReportLayout layout(table, style);
  std::string document;
  // Wrapped URLs appear twice; every cell has its tags and line end.
  ReserveText(document, 2 * StoredBytesEstimate(table) +
                            static_cast<std::size_t>(table.RowCount()) *
                                (static_cast<std::size_t>(table.ColCount()) *
                                     (layout.CellStart(ReportLayout::kHeader).size() + 16) +
                                 16) +
                            layout.Head().size());
  document += layout.Head();
  std::string scratch;
  CellScratch cellScratch;
  for (int r = 0; r < table.RowCount(); ++r) {
    const ReportLayout::Kind kind = layout.KindOf(r);
    document += "<tr>\r\n";
    for (int c = 0; c < table.ColCount(); ++c) {
      document += layout.CellStart(kind);
      AppendCellContent(document, table, c, r, kind == ReportLayout::kHeader, scratch, cellScratch);
      document += "</td>\r\n";
    }
    document += "</tr>\r\n";
  }
  document += "</table>\r\n\r\n";
  return document;
}

std::string WriteHtmlReport(const ResultsTable& table, const HtmlReportStyle& style) {
  return AddLinkTargets(WriteTableHtml(table, style));
}

std::string AddLinkTargets(std::string_view document) {
  // Neither replacement adds or matches a line break, so both can run line by line in one pass;
  // the second still sees what the first inserted.
  LineCursor lines(document);
  std::string out;
  ReserveText(out, document.size() + document.size() / 2);
  for (std::string_view text; lines.Next(text);) {
    // One target for each '>' after a quote or before "http", never two in one tag.
    std::size_t pos = 0;
    for (std::size_t hit = text.find('>'); hit != std::string_view::npos;
         hit = text.find('>', hit + 1)) {
      if ((hit > 0 && text[hit - 1] == '"') || text.substr(hit + 1).starts_with("http")) {
        out.append(text, pos, hit - pos);
        out += kTarget;
        pos = hit;
      }
    }
    out.append(text, pos);
    out += "\r\n";
  }
  return out;
}

}  // namespace corvenna
