// Peak memory of opening a project, in a process of its own: ru_maxrss before reading the file
// and after LoadTableCsv has filled the table. Prints "<file bytes> <peak bytes above baseline>".
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "Fixtures.h"
#include "files/CsvReader.h"

namespace {

long MaxRssBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;  // Linux reports KiB
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <project.csv>\n", argv[0]);
    return 2;
  }
  corvenna::ResultsTable table;
  const long baseline = MaxRssBytes();
  std::size_t fileBytes = 0;
  {
    // The file's bytes count: opening a project reads the whole file before parsing it.
    const std::string bytes = corvenna::bench::ReadFile(argv[1]);
    fileBytes = bytes.size();
    corvenna::LoadTableCsv(bytes, table);
  }
  const long peak = MaxRssBytes();
  if (table.RowCount() != corvenna::bench::kProjectRows + 1) {
    std::fprintf(stderr, "the table has %d rows\n", table.RowCount());
    return 1;
  }
  std::printf("%zu %ld\n", fileBytes, peak - baseline);
  return 0;
}
