#pragma once

#include <string>

#include "core/net/FetchSettings.h"

namespace corvenna {

// Downloads a text through the environment's proxy settings with a browser user agent. Never
// throws: a failure gives empty text, or the text read before it.
std::string GetUrlText(const std::string& url, const FetchSettings& settings = TextFetchSettings());

}  // namespace corvenna
