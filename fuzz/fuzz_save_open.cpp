// Save then Open over tables made from the input: every cell must come back as it was. And the
// input read as the rows of a project, saved and opened again: every row that had a backlink URL
// keeps it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/formats/CsvReader.h"
#include "core/formats/CsvWriter.h"
#include "core/text/TextHelpers.h"

namespace {

// Bytes the format cannot carry through a round trip by design: 0x0B stands for a line break, a
// leading blank is dropped by the reader, and a leading "{\" marks rich text. Lone CR and LF come
// back as CR LF. The other delimiter candidates and NUL come back as they were: the file starts
// with the program's own header, which is read with the comma, and NUL is a byte of its field.
bool Representable(const std::string& cell) {
  if (!cell.empty() && cell.front() == ' ') return false;
  if (cell.rfind("{\\", 0) == 0) return false;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    const char c = cell[i];
    if (c == '\x0B') return false;
    if (c == '\r' && (i + 1 >= cell.size() || cell[i + 1] != '\n')) return false;
    if (c == '\n' && (i == 0 || cell[i - 1] != '\r')) return false;
  }
  return true;
}

// The input as the rows under a project's header, opened, saved and opened again.
void ProjectKeepsItsAddresses(std::string_view input) {
  const std::string bytes =
      "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow\r\n" + std::string(input);
  corvenna::ResultsTable opened;
  try {
    corvenna::LoadTableCsv(bytes, opened, -1);
  } catch (const corvenna::FileTooLargeError&) {
    return;
  }
  const std::string saved = corvenna::SaveTableCsv(opened, true);
  corvenna::ResultsTable reopened;
  corvenna::LoadTableCsv(saved, reopened, -1);
  if (reopened.RowCount() != opened.RowCount()) std::abort();
  for (int r = 1; r < opened.RowCount(); ++r) {
    // A cell beginning with "{\" is rich text, saved as its plain text by design.
    const std::string_view url = corvenna::TrimView(opened.StoredCell(1, r));
    if (!url.empty() && !opened.StoredCell(1, r).starts_with("{\\") &&
        corvenna::TrimView(reopened.StoredCell(1, r)) != url)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ProjectKeepsItsAddresses(input);
  // Cells are separated by 0x01 and rows by 0x02 in the input.
  corvenna::ResultsTable table;
  int row = 1;
  int col = 1;
  std::string cell;
  auto flush = [&] {
    if (!Representable(cell)) cell.clear();
    table.SetCell(col, row, cell);
    cell.clear();
  };
  table.SetCell(0, 1, ".");
  for (const char c : input) {
    if (c == '\x01' && col + 1 < table.ColCount()) {
      flush();
      ++col;
    } else if (c == '\x02' && row < 50) {
      flush();
      table.AppendRow();
      ++row;
      col = 1;
      table.SetCell(0, row, ".");
    } else {
      cell += c;
    }
  }
  flush();

  const std::string file = corvenna::SaveTableCsv(table, true);
  corvenna::ResultsTable reopened;
  corvenna::LoadTableCsv(file, reopened, -1);
  if (reopened.RowCount() != table.RowCount() || reopened.ColCount() != table.ColCount())
    std::abort();
  for (int r = 0; r < table.RowCount(); ++r)
    for (int c = 0; c < table.ColCount(); ++c)
      if (reopened.GetCell(c, r) != table.GetCell(c, r)) std::abort();
  return 0;
}
