#pragma once

#include <string>

#include "core/net/FetchSettings.h"

namespace corvenna {

// Downloads backlinkUrl and analyses it. targetUrl gains "http://" when it has no scheme, unless
// the download failed. Never throws.
bool CheckBacklink(const std::string& backlinkUrl, std::string& targetUrl, std::string& anchorText,
                   bool& nofollow, const FetchSettings& settings = {});

}  // namespace corvenna
