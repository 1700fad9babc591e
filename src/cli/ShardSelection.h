#pragma once

#include <QString>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CheckOptions.h"

namespace corvenna {

class ResultsTable;

// The rows one shard keeps of a whole list, and what names that list.
struct ShardRows {
  ShardChoice choice;
  std::string listFingerprint;    // of every row's address, in the list's order
  std::string targetFingerprint;  // of every row's target
  int listRows = 0;               // rows in the whole list
  std::vector<int> kept;          // the list's row (from 1) of each row kept, in order
};

// With --shard: forgets the sidecar of an earlier run, so that a run that fails leaves none a
// merge could take for its own, and keeps the shard's rows of the table, made from the project
// (--rerun) or from the lists. Nothing without --shard.
std::optional<ShardRows> KeepShard(const CheckOptions& options, ResultsTable& table);

// Writes "PROJECT.shard" beside the shard's project once its files are written: the table's rows
// in their final order (`finalOrder` as the sort gave it) placed in the list, and whether every row
// was checked. Returns an error text, or empty.
QString SaveShardSidecar(const CheckOptions& options, const ShardRows& shard,
                         const ResultsTable& table, const std::vector<int>& finalOrder,
                         bool complete);

// A shard may hold no row of the list: it writes empty files and its sidecar all the same, so the
// merge can tell it ran. Returns the exit status.
int FinishEmptyShard(const CheckOptions& options, const ShardRows& shard, std::FILE* err);

}  // namespace corvenna
