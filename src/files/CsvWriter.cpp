#include "files/CsvWriter.h"

namespace corvenna {
// Placeholder bodies; replaced by the writer.
std::string CellSaveText(const ResultsTable& table, int col, int row, bool) { return table.GetCell(col, row); }
std::string StripTags(std::string_view text) { return std::string(text); }
std::string EncodeField(std::string_view text) { return std::string(text); }
std::string SaveTableCsv(const ResultsTable&, bool) { return {}; }
}  // namespace corvenna
