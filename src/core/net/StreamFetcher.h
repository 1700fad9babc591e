#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/net/FetchSettings.h"

namespace corvenna {

// What is known of a download when its body begins.
struct StreamInfo {
  std::uint64_t length = 0;       // Content-Length; 0 when the server did not say
  std::int64_t lastModified = 0;  // Last-Modified, Unix seconds; 0 when the server did not say
};

// Takes each piece of body as it arrives; returns false when it needs no more.
using StreamSink = std::function<bool(std::string_view piece, const StreamInfo& info)>;

// Downloads a large file over http or https without holding it: the body goes to `sink` piece by
// piece. Redirects are followed and the environment's proxy settings apply, as for any download
// a user starts. Throws FetchError when the server cannot be reached, answers with an error
// status, stops before the announced length, or a bound of `settings` runs out; a sink that
// stops early is no error.
void FetchStream(const std::string& url, const FetchSettings& settings, const StreamSink& sink);

}  // namespace corvenna
