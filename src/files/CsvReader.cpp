#include "files/CsvReader.h"

namespace corvenna {
// Placeholder bodies; replaced by the reader.
void LoadTableCsv(std::string_view, ResultsTable&, int) {}
std::optional<char> DetectDelimiter(std::string_view, std::string_view) { return std::nullopt; }
std::vector<std::string> ParseLine(std::string_view line, std::optional<char>) { return {std::string(line)}; }
}  // namespace corvenna
