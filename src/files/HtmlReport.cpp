#include "files/HtmlReport.h"

#include <string_view>
#include <vector>

#include "check/TextHelpers.h"
#include "files/CsvWriter.h"

namespace corvenna {
namespace {

std::string HexColour(std::uint32_t rgb) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text(6, '0');
  for (int i = 5; i >= 0; --i, rgb >>= 4) text[static_cast<std::size_t>(i)] = digits[rgb & 0xF];
  return text;
}

// v - v * 10 / 100, rounded to the nearest integer, halves to the even neighbour.
std::uint32_t Darken(std::uint32_t v) {
  const std::uint32_t tenths = v * 9;
  std::uint32_t whole = tenths / 10;
  const std::uint32_t rest = tenths % 10;
  if (rest > 5 || (rest == 5 && whole % 2 == 1)) ++whole;
  return whole;
}

std::uint32_t DarkenRgb(std::uint32_t rgb) {
  return Darken((rgb >> 16) & 0xFF) << 16 | Darken((rgb >> 8) & 0xFF) << 8 | Darken(rgb & 0xFF);
}

std::string StyleString(std::uint32_t background, std::uint32_t text,
                        const HtmlReportStyle& style) {
  return "background-color: #" + HexColour(background) + ";color: #" + HexColour(text) +
         ";font-size:" + std::to_string(style.fontPointSize) +
         "pt;font-family: " + style.fontFamily + ";vertical-align: top";
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string CellContent(const ResultsTable& table, int col, int row, bool header) {
  std::string text = CellSaveText(table, col, row, true);
  if (Contains(text, "\r")) {
    std::string withBreaks;
    withBreaks.reserve(text.size() + 16);
    for (const char c : text) {
      if (c == '\r')
        withBreaks += "<br>";
      else
        withBreaks += c;
    }
    text = std::move(withBreaks);
  }
  if ((Contains(text, "://") || Contains(text, "mailto:")) && !Contains(text, "</"))
    text = "<a href=" + text + ">" + text + "</a>";
  if (header ? text.empty() : TrimView(text).empty()) return "&nbsp;";
  return text;
}

// Cuts text into lines at CR LF, lone CR or lone LF (ending at the first NUL) and joins them again
// with CR LF after each.
std::string Reline(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      out.append(text.substr(i));
      out += "\r\n";
      break;
    }
    out.append(text.substr(i, end - i));
    out += "\r\n";
    i = end;
    if (text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return out;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t i = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, i)) {
    out.append(text.substr(i, at - i));
    out.append(to);
    i = at + from.size();
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace

std::string WriteTableHtml(const ResultsTable& table, const HtmlReportStyle& style) {
  std::vector<std::string> classes;
  auto classOf = [&classes](const std::string& styleText) {
    for (std::size_t n = 0; n < classes.size(); ++n)
      if (classes[n] == styleText) return n;
    classes.push_back(styleText);
    return classes.size() - 1;
  };
  const std::string headerStyle = StyleString(style.headerBackground, style.headerText, style);
  const std::string dataStyle = StyleString(style.dataBackground, style.dataText, style);
  const std::string markedStyle =
      StyleString(DarkenRgb(style.dataBackground), style.dataText, style);

  std::string rows;
  rows.reserve(static_cast<std::size_t>(table.RowCount()) *
               static_cast<std::size_t>(table.ColCount()) * 64);
  for (int r = 0; r < table.RowCount(); ++r) {
    // Without a second row, row 0 is an ordinary data row.
    const bool header = r == 0 && table.HasHeaderRow();
    const bool marked = !header && r != style.cursorRow && style.selectedRows.count(r) > 0;
    const std::size_t n = classOf(header ? headerStyle : marked ? markedStyle : dataStyle);
    const std::string open = "<td class=\"c" + std::to_string(n) + "\" nowrap=\"nowrap\">";
    rows += "<tr>\r\n";
    for (int c = 0; c < table.ColCount(); ++c) {
      rows += open;
      rows += CellContent(table, c, r, header);
      rows += "</td>\r\n";
    }
    rows += "</tr>\r\n";
  }

  std::string document = "<style>\r\n";
  for (std::size_t n = 0; n < classes.size(); ++n)
    document += ".c" + std::to_string(n) + " {" + classes[n] + "}\r\n";
  document += "</style>\r\n";
  document += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\"  width=\"100%\">\r\n";
  document += rows;
  document += "</table>\r\n\r\n";
  return document;
}

std::string AddLinkTargets(std::string_view document) {
  const std::string quoted = ReplaceAll(Reline(document), "\">", "\" target=\"_blank\">");
  return Reline(ReplaceAll(Reline(quoted), ">http", " target=\"_blank\">http"));
}

}  // namespace corvenna
