#pragma once

#include <string>
#include <string_view>

#include "table/ResultsTable.h"

namespace corvenna {

// The text a file writer takes from a cell: the shown text, rich text reduced to plain text, and,
// unless keepMarkup, link markup reduced to its visible text.
std::string CellSaveText(const ResultsTable& table, int col, int row, bool keepMarkup);
namespace detail {
std::string_view MadeCellSaveView(const ResultsTable& table, int col, int row, bool keepMarkup,
                                  std::string& scratch);
}
// The same text without a copy when the cell needs none: a view of the stored text, or of scratch
// when the text had to be made. Valid until the table or scratch changes.
inline std::string_view CellSaveView(const ResultsTable& table, int col, int row, bool keepMarkup,
                                     std::string& scratch) {
  // The usual cell is saved as stored; the writers call this for every cell.
  if (col != 0 && keepMarkup) {
    const std::string_view stored = table.StoredCell(col, row);
    if (!stored.starts_with("{\\")) return stored;
  }
  return detail::MadeCellSaveView(table, col, row, keepMarkup, scratch);
}
std::string StripTags(std::string_view text);
// One comma-separated field.
std::string EncodeField(std::string_view text);
// The whole project (keepMarkup) or export file, every line ending in CR LF.
std::string SaveTableCsv(const ResultsTable& table, bool keepMarkup);

// The visible text of an RTF document: control words, control symbols and destination groups
// (font and colour tables, \* groups) are dropped; \par and \line become CR LF, \tab a tab, \'hh
// its byte. Trailing line breaks are dropped.
std::string RtfToPlainText(std::string_view rtf);

}  // namespace corvenna
