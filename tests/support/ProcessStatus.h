#pragma once

#include <fstream>
#include <string>

namespace corvenna::test {

// A sanitizer's shadow memory and quarantine swamp what the resident set would tell: memory
// figures are printed but not judged under one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// A field of /proc/self/status: sizes ("VmRSS" now, "VmHWM" the peak) in bytes, counts
// ("Threads") as they stand; 0 when there is no such field.
inline long long ProcessStatus(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) != 0) continue;
    const bool kib = line.find("kB") != std::string::npos;
    return std::stoll(line.substr(field.size() + 1)) * (kib ? 1024 : 1);
  }
  return 0;
}

// Starts "VmHWM" again from the present resident set.
inline bool ResetPeakResident() {
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  refs.flush();
  return static_cast<bool>(refs);
}

}  // namespace corvenna::test
