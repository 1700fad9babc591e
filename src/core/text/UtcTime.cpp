/*
 * Formats the system clock's current second as UTC text, one helper serving both layouts.
 */
#include "core/text/UtcTime.h"

#include <ctime>

namespace corvenna {
namespace {

std::string UtcNowAs(bool compact) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r fills the local tm, so concurrent calls share no buffer.
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, compact ? "%Y%m%dT%H%M%SZ" : "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

std::string UtcNow() {
  return UtcNowAs(false);
}

std::string UtcNowCompact() {
  return UtcNowAs(true);
}

}  // namespace corvenna
