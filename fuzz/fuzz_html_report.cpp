// Any cells in a table: the HTML report written from them, read back as a browser tokenizes it,
// holds only the report's own elements and attributes, links only to addresses a browser does
// not run, and has one row per table row.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/HtmlReport.h"
#include "support/ReportMarkup.h"

namespace {

// Rows are separated by 0x1E and cells by 0x1F; the first row is the header row.
corvenna::ResultsTable TableOf(std::string_view bytes) {
  std::vector<std::vector<std::string_view>> rows(1);
  std::size_t cols = 6;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != '\x1e' && bytes[i] != '\x1f') continue;
    rows.back().push_back(bytes.substr(from, i - from));
    cols = std::max(cols, rows.back().size());
    if (i < bytes.size() && bytes[i] == '\x1e') rows.emplace_back();
    from = i + 1;
  }
  corvenna::ResultsTable table;
  table.SetRowCount(static_cast<int>(std::min<std::size_t>(rows.size(), 64)));
  table.SetColCount(static_cast<int>(std::min<std::size_t>(cols, 12)));
  for (int r = 0; r < table.RowCount(); ++r)
    for (std::size_t c = 0; c < rows[static_cast<std::size_t>(r)].size(); ++c)
      table.SetCell(static_cast<int>(c), r, rows[static_cast<std::size_t>(r)][c]);
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const corvenna::ResultsTable table =
      TableOf(std::string_view(reinterpret_cast<const char*>(data), size));
  corvenna::HtmlReportStyle style;
  style.selectedRows = {1};
  const std::string report = corvenna::WriteHtmlReport(table, style);
  const std::string foreign =
      corvenna::testing::ReportMarkupCheck::ForeignMarkupIn(report, table.RowCount());
  if (!foreign.empty()) {
    std::fprintf(stderr, "foreign markup in the report: %s\n", foreign.c_str());
    std::abort();
  }
  return 0;
}
