#pragma once

#include <cstdint>
#include <string_view>

namespace corvenna {

// FNV-1a, 64 bits: tiny, fixed forever and written down in many places, so a figure it gives here
// can be worked out again by anyone (shard numbers, file fingerprints). Not for adversaries.
inline constexpr std::uint64_t kFnv1a64Start = 14695981039346656037ULL;

constexpr std::uint64_t Fnv1a64(std::string_view bytes, std::uint64_t hash = kFnv1a64Start) {
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return hash;
}

}  // namespace corvenna
