#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/pagerank/OpenRankScore.h"

namespace {

struct ScoreCase {
  std::uint64_t position;
  int score;
};

class OpenRankScoreOf : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(OpenRankScoreOf, Position) {
  EXPECT_EQ(corvenna::OpenRankScore(GetParam().position), GetParam().score);
}

// The published anchors (1, 100, 10,000, 1,000,000, 10,000,000), the edges on either side of a
// step, and the ends of the range.
INSTANTIATE_TEST_SUITE_P(Cases, OpenRankScoreOf,
                         ::testing::Values(ScoreCase{0, 0}, ScoreCase{1, 10}, ScoreCase{2, 10},
                                           ScoreCase{3, 9}, ScoreCase{15, 9}, ScoreCase{16, 8},
                                           ScoreCase{100, 8}, ScoreCase{101, 7},
                                           ScoreCase{10'000, 5}, ScoreCase{1'000'000, 3},
                                           ScoreCase{10'000'000, 1}, ScoreCase{39'810'717, 1},
                                           ScoreCase{39'810'718, 0}, ScoreCase{4'294'967'295u, 0}),
                         [](const auto& row) {
                           return "Position" + std::to_string(row.param.position);
                         });

}  // namespace
