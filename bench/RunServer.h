#pragma once

// The server a timed run talks to: "/tbr?..." answers a PageRank at once, "/rowN.html" answers a
// page linking to the target after kPageDelay. Used in-process by bench_run and as a process of
// its own (bench_server) for the curl pipeline, so both meet the same answers.

#include <chrono>
#include <string>

#include "support/TestServer.h"

namespace corvenna::bench {

inline constexpr std::chrono::milliseconds kPageDelay{100};
inline constexpr int kRunRows = 200;

test::Handler RunHandler();
// The backlink list of a run: one "<base>/rowN.html" line per row, CR LF after each.
std::string RunList(const std::string& baseUrl, int rows = kRunRows);

}  // namespace corvenna::bench
