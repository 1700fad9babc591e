#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "table/ResultsTable.h"

namespace corvenna {

class FileEmptyError final : public std::runtime_error {
 public:
  FileEmptyError() : std::runtime_error("File is empty") {}
};

// Fills the table from a delimited file's bytes (limit <= 0: every line). Zero bytes change
// nothing; a file that yields no line throws FileEmptyError. A quoted field may span any number of
// lines, the last included; each line break in it reads back as CR LF.
void LoadTableCsv(std::string_view bytes, ResultsTable& table, int limit = -1);
// The delimiter both lines agree on, or none.
std::optional<char> DetectDelimiter(std::string_view first, std::string_view second);
std::vector<std::string> ParseLine(std::string_view line, std::optional<char> delimiter);

}  // namespace corvenna
