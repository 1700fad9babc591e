#include "core/formats/HtmlReport.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/formats/CellText.h"
#include "core/formats/TextOutput.h"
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

std::string StyleString(std::uint32_t background, std::uint32_t text, const HtmlReportStyle& s) {
  std::string out = "background-color: #" + Hex6(background) + ";color: #" + Hex6(text) +
                    ";font-size:" + std::to_string(s.fontPointSize) + "pt";
  if (s.fontItalic) out += ";font-style: italic";
  if (s.fontBold) out += ";font-weight: bold";
  // Every cell is aligned left and top: left alignment writes nothing.
  out += ";font-family: " + s.fontFamily + ";vertical-align: top";
  return out;
}

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Bytes that decide how a cell is written: a '>' or a line break or NUL changes in the finished
// report; a colon or a '<' can start a URL's or a closing tag's marker; '<', '>' and '&' are
// escaped outside the program's own link markup.
enum CellByte : std::uint8_t {
  kGreater = 1,
  kBreakOrNul = 2,
  kCr = 4,
  kColon = 8,
  kLess = 16,
  kAmpersand = 32
};

constexpr std::array<ByteClass, 7> kCellBytes = {{{'>', kGreater},
                                                  {'\n', kBreakOrNul},
                                                  {'\0', kBreakOrNul},
                                                  {'\r', kBreakOrNul | kCr},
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
// with a linkable target and no further tag in the text.
bool IsOwnLinkMarkup(std::string_view t) {
  constexpr std::string_view kOpen = "<a href=\"";
  constexpr std::string_view kClose = "</a>";
  if (!t.starts_with(kOpen) || !t.ends_with(kClose)) return false;
  const std::size_t hrefEnd = t.find("\">", kOpen.size());
  if (hrefEnd == std::string_view::npos || hrefEnd + 2 > t.size() - kClose.size()) return false;
  const std::string_view href = t.substr(kOpen.size(), hrefEnd - kOpen.size());
  const std::string_view text = t.substr(hrefEnd + 2, t.size() - kClose.size() - hrefEnd - 2);
  return HasLinkableScheme(href) && text.find('<') == std::string_view::npos;
}

// How the report writes a cell's text: as it is, or escaped, and whether as a link.
struct CellForm {
  std::string_view text;
  bool link = false;
  bool quoteHref = false;  // a blank or a quote in the address would end an unquoted href
};

// Cells come from strangers (pages, received projects): outside the program's own link markup,
// '<', '>' and '&' are escaped, and only an address with a linkable scheme becomes a link. The
// usual cell, none of those bytes in it, is written as it is.
CellForm FormOf(std::string_view t, unsigned classes, std::string& scratch) {
  if (!(classes & (kLess | kGreater | kColon | kAmpersand))) return {t};
  if ((classes & kLess) && IsOwnLinkMarkup(t)) return {t};
  CellForm form;
  form.link =
      (classes & kColon) && (Contains(t, "://") || Contains(t, "mailto:")) && HasLinkableScheme(t);
  const auto quotedInHref = [](char c) {
    return c != '\0' && (static_cast<unsigned char>(c) <= 32 || c == '\'' || c == '`' ||
                         c == '"' || c == '<' || c == '>');
  };
  // The usual address: nothing to escape, so it is written as it is.
  if (!(classes & (kLess | kGreater | kAmpersand)) &&
      (!form.link || t.find('"') == std::string_view::npos)) {
    form.text = t;
    form.quoteHref = form.link && std::any_of(t.begin(), t.end(), quotedInHref);
    return form;
  }
  // Runs of plain bytes are copied whole, between the bytes that are escaped.
  const std::string_view escaped = form.link ? "<>&\"" : "<>&";
  scratch.clear();
  for (std::size_t from = 0; from < t.size();) {
    const std::size_t at = std::min(t.find_first_of(escaped, from), t.size());
    scratch.append(t.substr(from, at - from));
    if (at == t.size()) break;
    switch (t[at]) {
      case '<':
        scratch += "&lt;";
        break;
      case '>':
        scratch += "&gt;";
        break;
      case '&':
        scratch += "&amp;";
        break;
      default:  // '"' in a link's address
        scratch += "&quot;";
    }
    from = at + 1;
  }
  form.quoteHref = form.link && std::any_of(t.begin(), t.end(), quotedInHref);
  form.text = scratch;
  return form;
}

// Appends the cell's content: CRs become "<br>" (the LF after one stays, so the cell's line breaks
// in the file too), URLs are wrapped in a link, and a blank cell is a non-breaking space.
void AppendCellContent(std::string& out, const ResultsTable& table, int col, int row, bool header,
                       std::string& scratch) {
  const std::string_view saved = CellSaveView(table, col, row, true, scratch);
  // A CR turns into "<br>", so a cell holding one is never blank.
  if (header ? saved.empty() : IsBlank(saved) && saved.find('\r') == std::string_view::npos) {
    out += "&nbsp;";
    return;
  }
  std::string escaped;
  const CellForm form = FormOf(saved, ByteClassesIn<kCellBytes>(saved), escaped);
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

// Appends text with every occurrence of `from` replaced, left to right; the inserted text is not
// searched again.
void AppendReplaced(std::string& out, std::string_view text, std::string_view from,
                    std::string_view to) {
  std::size_t pos = 0;
  for (std::size_t hit = text.find(from); hit != std::string_view::npos;
       hit = text.find(from, pos)) {
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos);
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

// What both report writers share: the style classes, each row's kind and the stage-1 text around
// the cells.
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

// The first '>', line break or NUL in [p, end), or end. Text without line breaks and NULs, the
// usual kind, is searched for '>' alone.
const char* FindChange(const char* p, const char* end, unsigned classes) {
  if (!(classes & kBreakOrNul)) {
    const void* hit = std::memchr(p, '>', static_cast<std::size_t>(end - p));
    return hit ? static_cast<const char*>(hit) : end;
  }
  while (p < end && *p != '>' && *p != '\n' && *p != '\0' && *p != '\r') ++p;
  return p;
}

// Appends stage-1 text as the finished report has it (see AddLinkTargets): each line break as
// CR LF, and before each '>' a target when a quote precedes it and another when "http" follows
// it. `classes` are those of the text's bytes. The byte before the text (the '>' or '=' of a
// tag) is never a quote, and the replacements never span a line break, so the text is finished
// on its own just as the line-by-line stage would. A CR at the end of text must not be the first
// half of a CR LF split across two calls. Returns false at a NUL byte, where the report ends.
bool PutFinished(RowBuffer& out, std::string_view text, unsigned classes) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (true) {
    const char* const hit = FindChange(p, end, classes);
    out.Put(std::string_view(p, static_cast<std::size_t>(hit - p)));
    if (hit == end) return true;
    p = hit + 1;
    switch (*hit) {
      case '\0':
        return false;
      case '\r':
        if (p < end && *p == '\n') ++p;
        out.Put("\r\n");
        break;
      case '\n':
        out.Put("\r\n");
        break;
      default:  // '>'
        if (hit > text.data() && hit[-1] == '"') out.Put(kTarget);
        if (StartsWith(std::string_view(p, static_cast<std::size_t>(end - p)), "http"))
          out.Put(kTarget);
        out.Put('>');
    }
  }
}

// PutFinished, with the usual text, which nothing in changes, copied straight away.
bool PutFinishedText(RowBuffer& out, std::string_view text, unsigned classes) {
  if (classes & (kGreater | kBreakOrNul)) return PutFinished(out, text, classes);
  out.Put(text);
  return true;
}

// Writes the rows of the finished report, the markup around the cells already finished.
class FinishedRowWriter final {
 public:
  FinishedRowWriter(const ResultsTable& table, const ReportLayout& layout)
      : table_(table), layout_(layout) {
    // Each cell's opening tag, for content that does not and that does begin with "http": the
    // quote before its '>' always gets a target.
    for (int kind = 0; kind < 3; ++kind) {
      const std::string& stage1 = layout.CellStart(static_cast<ReportLayout::Kind>(kind));
      const std::string open = stage1.substr(0, stage1.size() - 1) + std::string(kTarget);
      starts_[kind][0] = Markup(open + '>');
      starts_[kind][1] = Markup(open + std::string(kTarget) + '>');
      blanks_[kind] = Markup(open + ">&nbsp;</td>\r\n");
    }
  }

  // Appends the row; false when the report ended at a NUL byte in it, the row's text then
  // ending there.
  bool PutRow(RowBuffer& out, int row) {
    const ReportLayout::Kind kind = layout_.KindOf(row);
    out.Put("<tr>\r\n");
    for (int c = 0; c < table_.ColCount(); ++c)
      if (!PutCell(out, c, row, kind)) return false;
    out.Put("</tr>\r\n");
    return true;
  }

 private:
  // Cell markup held with room after it, so that a fixed-size copy, which the compiler writes
  // inline, can copy it whole.
  struct Markup {
    static constexpr std::size_t kRoom = 64;
    Markup() = default;
    explicit Markup(std::string_view text) : padded(text), size(text.size()) {
      padded.resize(std::max(size, kRoom));
    }
    std::string padded;
    std::size_t size = 0;
  };

  static void Put(RowBuffer& out, const Markup& markup) {
    if (markup.size > Markup::kRoom) {
      out.Put(std::string_view(markup.padded));
      return;
    }
    std::memcpy(out.Room(Markup::kRoom), markup.padded.data(), Markup::kRoom);
    out.Added(markup.size);
  }

  bool PutCell(RowBuffer& out, int col, int row, ReportLayout::Kind kind) {
    const std::string_view t = CellSaveView(table_, col, row, true, scratch_);
    const unsigned classes = ByteClassesIn<kCellBytes>(t);
    const bool hasCr = (classes & kCr) != 0;
    if (kind == ReportLayout::kHeader ? t.empty() : !hasCr && IsBlank(t)) {
      Put(out, blanks_[kind]);
      return true;
    }
    const CellForm form = FormOf(t, classes, escaped_);
    std::string_view text = form.text;
    unsigned textClasses = text.data() == t.data() ? classes : ByteClassesIn<kCellBytes>(text);
    if (hasCr) {  // each CR becomes "<br>"; the LF after one stays
      withBreaks_.clear();
      for (const char c : form.text) {
        if (c == '\r')
          withBreaks_ += "<br>";
        else
          withBreaks_ += c;
      }
      text = withBreaks_;
      textClasses = ByteClassesIn<kCellBytes>(text);
    }
    if (form.link) {
      Put(out, starts_[kind][0]);
      out.Put(form.quoteHref ? "<a href=\"" : "<a href=");
      if (!PutFinishedText(out, text, textClasses)) return false;
      if (form.quoteHref) out.Put('"');
      // The link's '>' follows the text and precedes it again; the text is not empty.
      if (form.quoteHref || text.back() == '"') out.Put(kTarget);
      if (StartsWith(text, "http")) out.Put(kTarget);
      out.Put('>');
      PutFinishedText(out, text, textClasses);
      out.Put("</a></td>\r\n");
      return true;
    }
    Put(out, starts_[kind][StartsWith(text, "http") ? 1 : 0]);
    if (!PutFinishedText(out, text, textClasses)) return false;
    out.Put("</td>\r\n");
    return true;
  }

  const ResultsTable& table_;
  const ReportLayout& layout_;
  Markup starts_[3][2];
  Markup blanks_[3];
  std::string scratch_;
  std::string escaped_;
  std::string withBreaks_;
};

}  // namespace

std::string WriteTableHtml(const ResultsTable& table, const HtmlReportStyle& style) {
  const ReportLayout layout(table, style);
  std::string document;
  // Wrapped URLs appear twice; every cell has its tags and line end.
  document.reserve(2 * StoredBytesEstimate(table) +
                   static_cast<std::size_t>(table.RowCount()) *
                       (static_cast<std::size_t>(table.ColCount()) *
                            (layout.CellStart(ReportLayout::kHeader).size() + 16) +
                        16) +
                   layout.Head().size());
  document += layout.Head();
  std::string scratch;
  for (int r = 0; r < table.RowCount(); ++r) {
    const ReportLayout::Kind kind = layout.KindOf(r);
    document += "<tr>\r\n";
    for (int c = 0; c < table.ColCount(); ++c) {
      document += layout.CellStart(kind);
      AppendCellContent(document, table, c, r, kind == ReportLayout::kHeader, scratch);
      document += "</td>\r\n";
    }
    document += "</tr>\r\n";
  }
  document += "</table>\r\n\r\n";
  return document;
}

std::string WriteHtmlReport(const ResultsTable& table, const HtmlReportStyle& style) {
  const ReportLayout layout(table, style);
  const std::string& head = layout.Head();
  // A NUL in the head (the font's name) ends the report before any row: the rare case is left to
  // the two stages.
  if (head.find('\0') != std::string::npos) return AddLinkTargets(WriteTableHtml(table, style));

  const auto rows = static_cast<std::size_t>(table.RowCount());
  const auto cells = rows * static_cast<std::size_t>(table.ColCount());
  const std::size_t cellStart = layout.CellStart(ReportLayout::kHeader).size();
  std::string report;
  // A wrapped URL appears twice; a cell's text rarely holds more than a few targets.
  ReserveText(report, 2 * head.size() + 3 * StoredBytesEstimate(table) + 16 * rows +
                          cells * (cellStart + 3 * kTarget.size() + 16));
  report += AddLinkTargets(head);

  FinishedRowWriter writer(table, layout);
  RowBuffer line;
  for (int r = 0; r < table.RowCount(); ++r) {
    line.Clear();
    const bool whole = writer.PutRow(line, r);
    line.AppendTo(report);
    if (!whole) {
      // The report ends at the NUL; its last line still gets its line break.
      if (report.back() != '\n') report += "\r\n";
      return report;
    }
  }
  report += "</table>\r\n\r\n";
  return report;
}

std::string AddLinkTargets(std::string_view document) {
  // Neither replacement adds or matches a line break, so both can run line by line in one pass;
  // the second still sees what the first inserted.
  LineCursor lines(document);
  std::string out;
  out.reserve(document.size() + document.size() / 2);
  std::string line;
  for (std::string_view text; lines.Next(text);) {
    line.clear();
    AppendReplaced(line, text, "\">", "\" target=\"_blank\">");
    AppendReplaced(out, line, ">http", " target=\"_blank\">http");
    out += "\r\n";
  }
  return out;
}

}  // namespace corvenna
