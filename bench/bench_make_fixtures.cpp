// Writes the shared inputs into one directory, for the anchor scripts and the file benchmarks:
// page.html (the 2 MiB backlink page) and project.csv (the 100,000-row project).
#include <cstdio>
#include <fstream>
#include <string>

#include "Fixtures.h"

namespace {

bool Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = Write(dir + "/page.html", corvenna::bench::MakePage()) &&
                  Write(dir + "/project.csv", corvenna::bench::MakeProjectCsv());
  return ok ? 0 : 1;
}
