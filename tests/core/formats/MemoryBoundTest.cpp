// Worst-case inputs stay within a small multiple of their size: each case runs in a child
// process, whose peak resident memory the kernel reports on its end.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include "core/formats/CsvReader.h"
#include "core/text/TextLines.h"

namespace corvenna {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// The child's peak resident memory in bytes, less what it held when it began; -1 when it failed.
long long PeakOfChild(const std::function<void()>& work) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const pid_t child = fork();
  if (child == 0) {
    try {
      work();
    } catch (...) {
      _exit(3);
    }
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  return (usage.ru_maxrss - before.ru_maxrss) * 1024LL;
}

struct BoundCase {
  const char* name;
  std::size_t inputBytes;
  std::function<void(std::string&)> make;  // fills the input
  std::function<void(std::string_view)> use;
  double times;  // the bound as a multiple of the input's size
};

void PrintTo(const BoundCase& c, std::ostream* os) {
  *os << c.name;
}

class MemoryBoundCases : public ::testing::TestWithParam<BoundCase> {};

TEST_P(MemoryBoundCases, StaysWithinTheBound) {
  const BoundCase& c = GetParam();
  const long long peak = PeakOfChild([&c] {
    std::string input;
    c.make(input);
    c.use(input);
  });
  ASSERT_GE(peak, 0) << "the child failed";
  EXPECT_LT(peak, static_cast<long long>(c.times * static_cast<double>(c.inputBytes)))
      << "peak " << peak / kMiB << " MiB for " << c.inputBytes / kMiB << " MiB";
}

INSTANTIATE_TEST_SUITE_P(
    WorstCases, MemoryBoundCases,
    ::testing::Values(
        // A page of nothing but line breaks, normalised to CR LF: the page, twice its size in
        // line breaks, and no list of its lines.
        BoundCase{"PageOfLineBreaks", 32 * kMiB, [](std::string& s) { s.assign(32 * kMiB, '\n'); },
                  [](std::string_view s) {
                    if (JoinLinesCrLf(s).size() != 2 * s.size()) std::abort();
                  },
                  4},
        // A project of one line of commas: refused before its fields are taken.
        BoundCase{"ProjectLineOfCommas", 50 * kMiB,
                  [](std::string& s) {
                    s.assign(50 * kMiB, ',');
                    s += "\r\n";
                  },
                  [](std::string_view s) {
                    ResultsTable table;
                    try {
                      LoadTableCsv(s, table);
                    } catch (const FileTooLargeError&) {
                      return;
                    }
                    std::abort();
                  },
                  4},
        // Many lines of commas, each within the bound on its own.
        BoundCase{"ProjectOfShortLines", 50 * kMiB,
                  [](std::string& s) {
                    const std::string line = std::string(40, ',') + "\r\n";
                    while (s.size() + line.size() <= 50 * kMiB) s += line;
                  },
                  [](std::string_view s) {
                    ResultsTable table;
                    try {
                      LoadTableCsv(s, table);
                    } catch (const FileTooLargeError&) {
                    }
                  },
                  4}),
    [](const ::testing::TestParamInfo<BoundCase>& param) { return param.param.name; });

}  // namespace
}  // namespace corvenna
