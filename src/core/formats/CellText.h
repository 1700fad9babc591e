#pragma once

#include <string>
#include <string_view>

#include "core/table/ResultsTable.h"

namespace corvenna {

// A "<" directly followed by "/", "B", "C", "I" or "P" in either case: the text holds link or
// format markup. The window draws such a cell rendered.
bool HasMarkupTag(std::string_view text);
// Whether a cell's text is markup that an export reduces to its visible text: a markup tag, and not
// a formula ("="), nor rich text.
bool PassesMarkupTest(std::string_view text);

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

// The text without markup tags; <BR> and <HR> become line breaks.
std::string StripTags(std::string_view text);

}  // namespace corvenna
