/*
 * Scans a text 16 bytes at a time with SSE2 and records, for each of three wanted bytes, one bit
 * per position where it occurs; Count then totals the bits of one mask.
 */
#include "files/ByteMasks.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>
#include <string_view>

namespace corvenna {

void ByteMasks::Build(std::string_view text, const std::array<char, 3>& bytes) {
  size_ = text.size();
  const std::size_t words = (size_ + 63) / 64;
  for (auto& bits : bits_) bits.assign(words, 0);
  const __m128i wanted[3] = {_mm_set1_epi8(bytes[0]), _mm_set1_epi8(bytes[1]),
                             _mm_set1_epi8(bytes[2])};
  for (std::size_t at = 0; at < size_; at += 16) {
    __m128i chunk;
    std::uint64_t valid = 0xFFFF;
    if (at + 16 <= size_) {
      chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    } else {  // the tail, padded; its padding is masked off below
      alignas(16) char tail[16] = {};
      std::memcpy(tail, text.data() + at, size_ - at);
      chunk = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
      // For 20 bytes the tail starts at 16 and valid is 0b1111, so zero padding cannot match a
      // wanted zero byte.
      valid = (std::uint64_t{1} << (size_ - at)) - 1;
    }
    for (std::size_t k = 0; k < 3; ++k) {
      const auto hits =
          static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted[k]))) & valid;
      // at is a multiple of 16, so the 16 bits fit within one word, at shift 48 at most.
      bits_[k][at / 64] |= hits << (at % 64);
    }
  }
}

std::size_t ByteMasks::Count(std::size_t which) const {
  std::size_t count = 0;
  for (const std::uint64_t word : bits_[which])
    count += static_cast<std::size_t>(std::popcount(word));
  return count;
}

}  // namespace corvenna
