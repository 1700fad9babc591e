#pragma once

#include <stdexcept>
#include <string>

#include "core/net/FetchSettings.h"

namespace corvenna {

class FetchError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Downloads a backlink page over a direct connection and returns its body with every line break
// normalised to CR LF, cut at the first NUL byte. Throws FetchError on every failure; reaching the
// redirect limit and an empty body give empty text.
std::string FetchPage(const std::string& url, const FetchSettings& settings = {});

}  // namespace corvenna
