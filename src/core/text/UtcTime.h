#pragma once

#include <string>

namespace corvenna {

// The time now, UTC, as rows and the link history write it: "2026-12-16T09:30:00Z".
std::string UtcNow();
// The same for a file name, without separators: "20261216T093000Z".
std::string UtcNowCompact();

}  // namespace corvenna
