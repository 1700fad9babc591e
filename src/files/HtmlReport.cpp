#include "files/HtmlReport.h"

#include <algorithm>

#include "files/CsvWriter.h"
#include "files/TextLines.h"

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

std::string CellContent(const ResultsTable& table, int col, int row, bool header) {
  const std::string saved = CellSaveText(table, col, row, true);
  std::string t;
  t.reserve(saved.size());
  for (char c : saved) {
    if (c == '\r')
      t += "<br>";  // an LF after it stays, so the cell's line breaks in the file too
    else
      t += c;
  }
  if ((Contains(t, "://") || Contains(t, "mailto:")) && !Contains(t, "</"))
    t = "<a href=" + t + ">" + t + "</a>";
  if (header ? t.empty() : IsBlank(t)) return "&nbsp;";
  return t;
}

// Every occurrence, left to right; the inserted text is not searched again.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t pos = 0;
  for (std::size_t hit = text.find(from); hit != std::string_view::npos;
       hit = text.find(from, pos)) {
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos);
  return out;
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
  // Classes are numbered in order of first use, so the rows come first and the style block is
  // put in front of them.
  std::vector<std::string> classes;
  const auto classOf = [&classes](std::string styleString) {
    const auto found = std::find(classes.begin(), classes.end(), styleString);
    if (found != classes.end()) return static_cast<std::size_t>(found - classes.begin());
    classes.push_back(std::move(styleString));
    return classes.size() - 1;
  };

  std::string body = "<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\"  width=\"100%\">\r\n";
  // Without a header row (a one-line project) every row, row 0 included, is a data row.
  const bool hasHeader = table.HasHeaderRow();
  for (int r = 0; r < table.RowCount(); ++r) {
    const bool header = hasHeader && r == 0;
    std::size_t cls;
    if (header) {
      cls = classOf(StyleString(style.headerBackground, style.headerText, style));
    } else {
      const bool marked = style.selectedRows.count(r) > 0 && r != style.cursorRow;
      cls = classOf(StyleString(marked ? DarkenColour(style.dataBackground) : style.dataBackground,
                                style.dataText, style));
    }
    const std::string cellStart = "<td class=\"c" + std::to_string(cls) + "\" nowrap=\"nowrap\">";
    body += "<tr>\r\n";
    for (int c = 0; c < table.ColCount(); ++c) {
      body += cellStart;
      body += CellContent(table, c, r, header);
      body += "</td>\r\n";
    }
    body += "</tr>\r\n";
  }
  body += "</table>\r\n\r\n";

  std::string document = "<style>\r\n";
  for (std::size_t n = 0; n < classes.size(); ++n)
    document += ".c" + std::to_string(n) + " {" + classes[n] + "}\r\n";
  document += "</style>\r\n";
  document += body;
  return document;
}

std::string AddLinkTargets(std::string_view document) {
  // Re-lining once is enough: the replacements neither add nor match line breaks, so cutting and
  // joining again between and after them changes nothing.
  const std::string lined = JoinLinesCrLf(document);
  return ReplaceAll(ReplaceAll(lined, "\">", "\" target=\"_blank\">"), ">http",
                    " target=\"_blank\">http");
}

}  // namespace corvenna
