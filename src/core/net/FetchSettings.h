#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace corvenna {

class ByteBudget;

// Bounds and trust for one download. The defaults are the program's; tests shrink them and point
// the trust at a CA they made.
struct FetchSettings {
  std::chrono::milliseconds connectTimeout{15000};
  // The fetch fails when no byte arrives for this long.
  std::chrono::milliseconds idleTimeout{30000};
  // The whole fetch, redirects included.
  std::chrono::milliseconds totalTimeout{120000};
  // A larger (decoded) body fails the fetch.
  std::size_t maxBodyBytes = 32u * 1024u * 1024u;
  // Instead, a larger body is kept up to the bound and the fetch ends there (only without a
  // budget): a file whose start is what counts, such as robots.txt.
  bool keepStartOfLargeBody = false;
  // The redirect answer of this number is not followed: the fetch ends there with empty text.
  int redirectLimit = 15;
  // Extra CA bundle to trust instead of the system store; empty means the system store.
  std::string caFile;
  // When set ("127.0.0.1:8080"), every connection goes there, whatever host and port the address
  // names; the request and its Host header stay as they are. Tests serve named hosts from the
  // local server so.
  std::string connectTo;
  // When set and true, a running transfer stops as soon as curl next reports progress.
  const std::atomic<bool>* cancel = nullptr;
  // When set, the body's bytes are counted against it, and a transfer that would pass it pauses
  // (only a transfer driven by a multi handle, whose owner resumes it, may be given one).
  ByteBudget* budget = nullptr;
};

// A page's bounds from one figure, the time-out a user sets: no data for that long fails the page,
// the connection gets no longer (15 s at most), and the whole fetch has room for the retries of a
// page that answers slowly or with errors. 30 s gives the defaults above.
inline void SetPageTimeout(FetchSettings& settings, std::chrono::seconds bound) {
  settings.idleTimeout = bound;
  settings.connectTimeout = std::min<std::chrono::milliseconds>(bound, std::chrono::seconds{15});
  settings.totalTimeout = 4 * bound;
}

// The PageRank query's bounds: the same, except the 10000 ms receive time-out.
inline FetchSettings TextFetchSettings() {
  FetchSettings settings;
  settings.idleTimeout = std::chrono::milliseconds{10000};
  return settings;
}

}  // namespace corvenna
