#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvenna {

// A file one shard's run wrote, named as it lies beside the project, and the fingerprint of its
// bytes.
struct ShardFile {
  std::string name;
  std::uint64_t fingerprint = 0;
};

// One row of a shard's project, in the project's order.
struct ShardRow {
  int listRow = 0;       // its place in the whole list, from 1
  bool changed = false;  // it has a line in the shard's changes file
};

// What a shard's project needs beside it to be merged with the others ("PROJECT.shard"): which
// list and which part of it, whether the run checked all of it, the fingerprints of the files it
// wrote, and for each of the project's rows its place in the list. A text file of a few lines
// and then one line per row.
struct ShardSidecar {
  int index = 0;                   // K, from 0
  int count = 1;                   // N
  std::string listFingerprint;     // of the list's addresses, in order
  std::string targetFingerprint;   // of the rows' targets, in order
  int listRows = 0;                // rows in the whole list
  bool complete = false;           // every row of the shard was checked
  std::uint64_t project = 0;       // fingerprint of the project's bytes
  std::optional<ShardFile> jsonl;  // the JSON Lines the run wrote, when it wrote a file
  std::optional<ShardFile> changes;
  std::vector<ShardRow> rows;
};

// The sidecar's bytes.
std::string WriteShardSidecar(const ShardSidecar& sidecar);
// Reads a sidecar; nullopt with `problem` set when the bytes are not one (damaged, cut short, or
// another program's).
std::optional<ShardSidecar> ReadShardSidecar(std::string_view bytes, std::string& problem);

// The fingerprint of a file's bytes as a sidecar holds it.
std::uint64_t FileFingerprint(std::string_view bytes);

}  // namespace corvenna
