// Peak memory of opening a project, in a process of its own: the resident size before reading the
// file, and the peak resident size once LoadTableCsv has filled the table. Prints
// "<file bytes> <peak bytes above baseline>".
#include <cstdio>
#include <fstream>
#include <string>

#include "Fixtures.h"
#include "core/formats/CsvReader.h"

namespace {

// A field of /proc/self/status in bytes. getrusage's ru_maxrss is no use here: it keeps the
// parent's resident size from before exec, so the baseline would depend on who started us.
long StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string name;
  long kib = 0;
  while (status >> name) {
    if (name == field + ":") {
      status >> kib;
      return kib * 1024L;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <project.csv>\n", argv[0]);
    return 2;
  }
  corvenna::ResultsTable table;
  const long baseline = StatusBytes("VmRSS");
  std::size_t fileBytes = 0;
  {
    // The file's bytes count: opening a project reads the whole file before parsing it.
    const std::string bytes = corvenna::bench::ReadFile(argv[1]);
    fileBytes = bytes.size();
    corvenna::LoadTableCsv(bytes, table);
  }
  const long peak = StatusBytes("VmHWM");
  if (table.RowCount() != corvenna::bench::kProjectRows + 1) {
    std::fprintf(stderr, "the table has %d rows\n", table.RowCount());
    return 1;
  }
  std::printf("%zu %ld\n", fileBytes, peak - baseline);
  return 0;
}
