#pragma once

#include <string>
#include <vector>

#include "core/table/ResultsTable.h"

namespace corvenna::testing {

using Row = std::vector<std::string>;

// A table with the standard header and the given data rows.
inline ResultsTable MakeTable(const std::vector<Row>& rows) {
  ResultsTable table;
  table.SetRowCount(static_cast<int>(rows.size()) + 1);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      table.SetCell(static_cast<int>(c), static_cast<int>(r) + 1, rows[r][c]);
  return table;
}

// Every row's stored cells, header included.
inline std::vector<Row> StoredRows(const ResultsTable& table) {
  std::vector<Row> rows;
  for (int r = 0; r < table.RowCount(); ++r) {
    Row row;
    for (int c = 0; c < table.ColCount(); ++c) row.emplace_back(table.StoredCell(c, r));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace corvenna::testing
