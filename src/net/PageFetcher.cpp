#include "net/PageFetcher.h"

namespace corvenna {
// Placeholder body; replaced by the libcurl fetcher.
std::string FetchPage(const std::string&, const FetchSettings&) { throw FetchError("not built"); }
}  // namespace corvenna
