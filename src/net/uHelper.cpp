#include "net/uHelper.h"

namespace corvenna {
// Placeholder body; replaced by the libcurl fetcher.
std::string GetUrlText(const std::string&, const FetchSettings&) { return {}; }
}  // namespace corvenna
