#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/ResultsTable.h"

namespace corvenna {

class FileEmptyError final : public std::runtime_error {
 public:
  FileEmptyError() : std::runtime_error("File is empty") {}
};

// Raised when a file would give a table of more cells than the program will hold; the table is
// left partly filled, so callers read into a table of their own.
class FileTooLargeError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most cells (rows times columns) a table read from a file may have: far beyond any real
// project, and small enough that a damaged file cannot exhaust the memory.
inline constexpr long long kMaxTableCells = 16LL * 1024 * 1024;

// Fills the table from a delimited file's bytes (limit <= 0: every line). Zero bytes change
// nothing; a file that yields no line throws FileEmptyError. A quoted field may span any number of
// lines, the last included; each line break in it reads back as CR LF.
void LoadTableCsv(std::string_view bytes, ResultsTable& table, int limit = -1);
// The delimiter both lines agree on, or none.
std::optional<char> DetectDelimiter(std::string_view first, std::string_view second);
std::vector<std::string> ParseLine(std::string_view line, std::optional<char> delimiter);

}  // namespace corvenna
