#pragma once

namespace corvenna {

// Initialises libcurl once and ignores SIGPIPE; call before any thread that downloads starts.
void InitNetwork();

}  // namespace corvenna
