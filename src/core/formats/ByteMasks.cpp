/*
 * Scans a text once for three bytes and keeps a bitmap for each, where bit n of word w stands for
 * byte 64 * w + n. The queries read only these bitmaps, so their answers describe the text last
 * given to Build.
 */
#include "core/formats/ByteMasks.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "core/text/Simd.h"

namespace corvenna {

void ByteMasks::Build(std::string_view text, const std::array<char, 3>& bytes) {
  size_ = text.size();
  const std::size_t words = (size_ + 63) / 64;
  // Words kept from an earlier text need no clearing: block assigns each one whole.
  for (auto& bits : bits_) bits.resize(words);
  const simd::Bytes16 wanted[3] = {simd::Splat(bytes[0]), simd::Splat(bytes[1]),
                                   simd::Splat(bytes[2])};
  // Each word is made whole from four 16-byte chunks; the last block is copied into a padded
  // buffer, whose padding is masked off.
  const auto block = [&](const char* from, std::size_t word, std::uint64_t valid) {
    simd::Bytes16 chunks[4];
    for (std::size_t q = 0; q < 4; ++q) chunks[q] = simd::Load(from + 16 * q);
    for (std::size_t k = 0; k < 3; ++k) {
      std::uint64_t bits = 0;
      // Chunk q fills bits 16 * q to 16 * q + 15.
      for (std::size_t q = 0; q < 4; ++q)
        bits |= std::uint64_t{simd::MoveMask(simd::Equal(chunks[q], wanted[k]))} << (16 * q);
      bits_[k][word] = bits & valid;
    }
  };
  std::size_t word = 0;
  for (; 64 * word + 64 <= size_; ++word) block(text.data() + 64 * word, word, ~std::uint64_t{0});
  if (const std::size_t tail = size_ - 64 * word; tail > 0) {
    alignas(16) char padded[64] = {};
    std::memcpy(padded, text.data() + 64 * word, tail);
    // The zero padding would match a wanted NUL, so its bits are dropped: a tail of 5 gives the
    // mask 0x1F. The tail is 1 to 63 here, so the shift stays below 64. Count relies on these bits
    // being clear.
    block(padded, word, (std::uint64_t{1} << tail) - 1);
  }
}

std::size_t ByteMasks::Count(std::size_t which) const {
  std::size_t count = 0;
  for (const std::uint64_t word : bits_[which])
    count += static_cast<std::size_t>(std::popcount(word));
  return count;
}

}  // namespace corvenna
