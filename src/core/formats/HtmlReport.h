#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/table/ResultsTable.h"

namespace corvenna {

// Colours (0xRRGGBB) and font the report's style classes are made of, taken from the window at
// export time.
struct HtmlReportStyle {
  std::uint32_t headerBackground = 0xF0F0F0;  // button face
  std::uint32_t headerText = 0x000000;
  std::uint32_t dataBackground = 0xFFFFFF;  // window
  std::uint32_t dataText = 0x000000;
  std::string fontFamily = "Tahoma";
  int fontPointSize = 8;
  bool fontItalic = false;
  bool fontBold = false;
  std::set<int> selectedRows;  // rows marked in the view's selection
  int cursorRow = -1;          // the selected row holding the cursor keeps the plain class
};

// Stage 1: the style block and the table, written from the cells' texts: the program's own link
// markup is taken apart into address and text, every text is escaped, and a NUL is written as
// the replacement character, so a cell never adds markup of its own.
std::string WriteTableHtml(const ResultsTable& table, const HtmlReportStyle& style);
// Stage 2: re-lines the text and adds target="_blank", once, to each tag ending in a quote or
// followed by text beginning with http.
std::string AddLinkTargets(std::string_view document);
// The finished report: AddLinkTargets(WriteTableHtml(table, style)).
std::string WriteHtmlReport(const ResultsTable& table, const HtmlReportStyle& style);

// The colour of a selected row: each channel less a tenth, rounded half to even (FF gives E6).
std::uint32_t DarkenColour(std::uint32_t rgb);

}  // namespace corvenna
