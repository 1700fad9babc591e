#include "core/formats/ShardSidecar.h"

#include <gtest/gtest.h>

#include <string>

namespace corvenna {
namespace {

ShardSidecar Sample() {
  ShardSidecar sidecar;
  sidecar.index = 2;
  sidecar.count = 4;
  sidecar.listFingerprint = "00112233aabbccdd-9";
  sidecar.targetFingerprint = "ffeeddcc00112233-9";
  sidecar.listRows = 9;
  sidecar.complete = true;
  sidecar.project = 0x0123456789abcdefULL;
  sidecar.jsonl = ShardFile{"out/part 2.jsonl", 42};
  sidecar.rows = {{7, false}, {1, true}, {9, false}};
  return sidecar;
}

TEST(ShardSidecar, ReadsBackWhatItWrote) {
  const std::string bytes = WriteShardSidecar(Sample());
  std::string problem;
  const auto read = ReadShardSidecar(bytes, problem);
  ASSERT_TRUE(read) << problem;
  EXPECT_EQ(WriteShardSidecar(*read), bytes);
  EXPECT_EQ(read->jsonl->name, "out/part 2.jsonl");
  EXPECT_FALSE(read->changes);
  EXPECT_TRUE(read->rows[1].changed);
}

// Each damage the merge must not take for a sidecar.
TEST(ShardSidecar, RefusesDamagedSidecars) {
  const std::string good = WriteShardSidecar(Sample());
  const auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string bytes = good;
    bytes.replace(bytes.find(from), from.size(), to);
    return bytes;
  };
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"another file", "No.,Backlink URL\r\n"},
      {"cut short", good.substr(0, good.size() - 6)},
      {"no end", good.substr(0, good.size() - 4)},
      {"past its end", good + "7\n"},
      {"index past count", replaced("shard 2/4", "shard 4/4")},
      {"no count", replaced("shard 2/4", "shard 2")},
      {"row past the list", replaced("\n9\n", "\n10\n")},
      {"row zero", replaced("\n7\n", "\n0\n")},
      {"more rows than the list", replaced("rows 3", "rows 12")},
      {"row not a number", replaced("\n7\n", "\nseven\n")},
      {"fingerprint not hex", replaced("project 0123", "project xyz3")},
  };
  for (const auto& [name, bytes] : cases) {
    std::string problem;
    EXPECT_FALSE(ReadShardSidecar(bytes, problem)) << name;
    EXPECT_FALSE(problem.empty()) << name;
  }
}

}  // namespace
}  // namespace corvenna
