#pragma once

#include <string>
#include <string_view>

#include "net/FetchSettings.h"

namespace corvenna {

struct LinkFinding {
  bool found = false;
  std::string anchorText;  // decoded, lower-cased, trimmed
  bool nofollow = false;
};

// Looks for the first link to targetUrl (already carrying its scheme) in a page's text.
LinkFinding AnalyzePage(std::string_view page, std::string_view targetUrl);

// Downloads backlinkUrl and analyses it. targetUrl gains "http://" when it has no scheme, unless
// the download failed. Never throws.
bool CheckBacklink(const std::string& backlinkUrl, std::string& targetUrl, std::string& anchorText,
                   bool& nofollow, const FetchSettings& settings = {});

}  // namespace corvenna
