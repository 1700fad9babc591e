/*
 * Runs SplitLines over a table of texts and compares the pieces, in order, with the lines
 * expected.
 */
#include "core/text/TextLines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvenna {
namespace {

struct LinesCase {
  std::string text;
  std::vector<std::string> lines;
};

class SplitLinesCases : public ::testing::TestWithParam<LinesCase> {};

TEST_P(SplitLinesCases, CutsAtEachKindOfBreak) {
  const std::vector<std::string_view> got = SplitLines(GetParam().text);
  // The views are copied into strings because vectors of different element types have no equality
  // operator.
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), GetParam().lines);
}

// A break ends a line rather than starting one, so "a\n\n" gives "a" and "", not three lines.
// "\r\n" counts once, "\n\r" twice. The explicit lengths keep the NUL inside the string; the text
// from it on yields no lines.
INSTANTIATE_TEST_SUITE_P(
    Texts, SplitLinesCases,
    ::testing::Values(LinesCase{"", {}}, LinesCase{"a", {"a"}}, LinesCase{"\n", {""}},
                      LinesCase{"a\r\nb", {"a", "b"}}, LinesCase{"a\rb\nc", {"a", "b", "c"}},
                      LinesCase{"a\n\n", {"a", ""}}, LinesCase{"\r\n\r\n", {"", ""}},
                      LinesCase{"a\r\r\nb\r", {"a", "", "b"}}, LinesCase{"a\n\rb", {"a", "", "b"}},
                      LinesCase{std::string("a\nb\0c\nd", 7), {"a", "b"}},
                      LinesCase{std::string("\0a", 2), {}}));

}  // namespace
}  // namespace corvenna
