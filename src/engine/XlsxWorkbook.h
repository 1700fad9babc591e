#pragma once

#include <QString>
#include <string>

namespace corvenna {

class ResultsTable;

// The results as an Excel workbook: the sheet "Backlinks" holds the six columns as the CSV export
// does, with the backlink pages and the targets as hyperlinks, a frozen header row, an autofilter
// and columns as wide as their texts; the sheet "Details" holds each row's outcome and its details,
// the fields of the JSON Lines output. Every text is stored as text, so a cell that begins with
// "=" is never read as a formula. Returns why the workbook could not be made, or empty.
QString MakeXlsxWorkbook(const ResultsTable& table, std::string& bytes);

}  // namespace corvenna
