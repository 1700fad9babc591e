// Peak memory of opening a project, in a process of its own: the resident size before reading the
// file, and the peak resident size once LoadTableCsv has filled the table. Prints
// "<file bytes> <peak bytes above baseline>".
#include <cstdio>
#include <fstream>
#include <string>

#include "Fixtures.h"
#include "core/formats/CsvReader.h"
#include "support/ProcessStatus.h"

// Memory from /proc/self/status: getrusage's ru_maxrss is no use here, since it keeps the parent's
// resident size from before exec and the baseline would depend on who started us.
using corvenna::test::ProcessStatus;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <project.csv>\n", argv[0]);
    return 2;
  }
  corvenna::ResultsTable table;
  const long baseline = ProcessStatus("VmRSS");
  std::size_t fileBytes = 0;
  {
    // The file's bytes count: opening a project reads the whole file before parsing it.
    const std::string bytes = corvenna::bench::ReadFile(argv[1]);
    fileBytes = bytes.size();
    corvenna::LoadTableCsv(bytes, table);
  }
  const long peak = ProcessStatus("VmHWM");
  if (table.RowCount() != corvenna::bench::kProjectRows + 1) {
    std::fprintf(stderr, "the table has %d rows\n", table.RowCount());
    return 1;
  }
  std::printf("%zu %ld\n", fileBytes, peak - baseline);
  return 0;
}
