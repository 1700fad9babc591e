#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace corvenna {

// Where three chosen bytes are in a text, one bit per byte, so that finding the next one is a few
// bit operations instead of a memchr call. A line of a delimited file asks a dozen such questions.
class ByteMasks final {
 public:
  // Marks every place of each byte in text; the buffers are kept for the next text.
  void Build(std::string_view text, const std::array<char, 3>& bytes);

  // The first place at or after from of bytes[which], or npos. Inline: a parse calls it for every
  // field.
  std::size_t Next(std::size_t which, std::size_t from) const {
    if (from >= size_) return std::string_view::npos;
    const std::vector<std::uint64_t>& bits = bits_[which];
    std::size_t word = from / 64;
    std::uint64_t rest = bits[word] & (~std::uint64_t{0} << (from % 64));
    while (rest == 0) {
      if (++word == bits.size()) return std::string_view::npos;
      rest = bits[word];
    }
    return word * 64 + static_cast<std::size_t>(std::countr_zero(rest));
  }
  // Whether bytes[which] occurs in [from, to).
  bool Within(std::size_t which, std::size_t from, std::size_t to) const {
    return Next(which, from) < to;
  }
  std::size_t Count(std::size_t which) const;

 private:
  std::size_t size_ = 0;
  std::array<std::vector<std::uint64_t>, 3> bits_;
};

}  // namespace corvenna
