#include "files/HtmlReport.h"

#include <algorithm>

#include "check/TextLines.h"
#include "files/CsvWriter.h"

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

// Appends the cell's content: CRs become "<br>" (the LF after one stays, so the cell's line breaks
// in the file too), URLs are wrapped in a link, and a blank cell is a non-breaking space.
void AppendCellContent(std::string& out, const ResultsTable& table, int col, int row, bool header) {
  const std::string t = CellSaveText(table, col, row, true);
  // A CR turns into "<br>", so a cell holding one is never blank.
  if (header ? t.empty() : IsBlank(t) && t.find('\r') == std::string::npos) {
    out += "&nbsp;";
    return;
  }
  const auto appendText = [&out, &t] {
    if (t.find('\r') == std::string::npos) {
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
  if ((Contains(t, "://") || Contains(t, "mailto:")) && !Contains(t, "</")) {
    out += "<a href=";
    appendText();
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

std::string WriteTableHtml(const ResultsTable& table, const HtmlReportStyle& style) {
  // A row is a header row, a data row or a marked data row; the classes are numbered in the order
  // in which rows first use them, so that order is found before anything is written.
  enum Kind { kHeader, kData, kMarked };
  const bool hasHeader = table.HasHeaderRow();  // without one, row 0 is a data row too
  const auto kindOf = [&](int r) {
    if (hasHeader && r == 0) return kHeader;
    return style.selectedRows.count(r) > 0 && r != style.cursorRow ? kMarked : kData;
  };
  const std::string styles[] = {
      StyleString(style.headerBackground, style.headerText, style),
      StyleString(style.dataBackground, style.dataText, style),
      StyleString(DarkenColour(style.dataBackground), style.dataText, style)};
  // Kinds whose style strings are equal share a class.
  std::vector<std::string> classes;
  std::size_t classOfKind[3] = {};
  bool seen[3] = {};
  std::size_t cellBytes = 0;
  for (int r = 0; r < table.RowCount(); ++r) {
    const Kind kind = kindOf(r);
    if (!seen[kind]) {
      seen[kind] = true;
      const auto found = std::find(classes.begin(), classes.end(), styles[kind]);
      classOfKind[kind] = static_cast<std::size_t>(found - classes.begin());
      if (found == classes.end()) classes.push_back(styles[kind]);
    }
    for (int c = 0; c < table.ColCount(); ++c) cellBytes += table.StoredCell(c, r).size();
  }
  std::string cellStarts[3];
  for (int kind = 0; kind < 3; ++kind)
    cellStarts[kind] =
        "<td class=\"c" + std::to_string(classOfKind[kind]) + "\" nowrap=\"nowrap\">";

  std::string document;
  // Wrapped URLs appear twice; every cell has its tags and line end.
  document.reserve(
      2 * cellBytes +
      static_cast<std::size_t>(table.RowCount()) *
          (static_cast<std::size_t>(table.ColCount()) * (cellStarts[0].size() + 16) + 16) +
      1024);
  document += "<style>\r\n";
  for (std::size_t n = 0; n < classes.size(); ++n)
    document += ".c" + std::to_string(n) + " {" + classes[n] + "}\r\n";
  document += "</style>\r\n";
  document += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\"  width=\"100%\">\r\n";
  for (int r = 0; r < table.RowCount(); ++r) {
    const Kind kind = kindOf(r);
    document += "<tr>\r\n";
    for (int c = 0; c < table.ColCount(); ++c) {
      document += cellStarts[kind];
      AppendCellContent(document, table, c, r, kind == kHeader);
      document += "</td>\r\n";
    }
    document += "</tr>\r\n";
  }
  document += "</table>\r\n\r\n";
  return document;
}

std::string AddLinkTargets(std::string_view document) {
  // Neither replacement adds or matches a line break, so both can run line by line in one pass;
  // the second still sees what the first inserted.
  const std::vector<std::string_view> lines = SplitLines(document);
  std::string out;
  out.reserve(document.size() + document.size() / 2);
  std::string line;
  for (const std::string_view text : lines) {
    line.clear();
    AppendReplaced(line, text, "\">", "\" target=\"_blank\">");
    AppendReplaced(out, line, ">http", " target=\"_blank\">http");
    out += "\r\n";
  }
  return out;
}

}  // namespace corvenna
