#pragma once

#include <cstdio>

#include "cli/CheckOptions.h"

namespace corvenna {

// --merge OUT SHARD_PROJECT...: joins the projects of every shard of one list, and their JSON
// Lines and changes when --jsonl and --changes ask for them, into the files one run over the whole
// list writes: the same rows, numbers and order, byte for byte. A missing or repeated shard or
// row, shards of different lists or targets, a shard whose run was cut short and a file changed
// since its run are refused with a message, and nothing is written. Returns the exit status.
int MergeShards(const CheckOptions& options, std::FILE* out, std::FILE* err);

}  // namespace corvenna
