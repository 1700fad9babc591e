#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core/table/ResultsTable.h"
#include "core/text/Simd.h"

namespace corvenna {

// Reserves room for a text of about n bytes. A text of many megabytes is also offered huge pages:
// filling it then takes a few dozen page faults instead of thousands, and on some systems (virtual
// machines above all) those faults cost more than writing the text.
void ReserveText(std::string& text, std::size_t n);

// About as many bytes as the table's cells hold, to reserve a file's text by: a large table's
// count is taken on evenly spread rows and scaled, with an eighth more. Counting every cell costs
// a pass over the whole table, while a text that outgrows its room is only copied once more.
std::size_t StoredBytesEstimate(const ResultsTable& table);

// A byte a writer looks for and its class bit.
struct ByteClass {
  char byte;
  std::uint8_t bit;
};

namespace detail {
template <typename Word>
Word LoadWord(const char* p) {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}
inline simd::Bytes16 JoinLanes(std::uint64_t low, std::uint64_t high) {
  char halves[16];
  std::memcpy(halves, &low, 8);
  std::memcpy(halves + 8, &high, 8);
  return simd::Load(halves);
}
}  // namespace detail

// The union of the class bits (those of one byte) of the kClasses bytes that text holds, found
// sixteen bytes at a time: the writers look at every cell's bytes once to pick the cell's way
// through. The classes are a template argument so that the comparisons are with constants.
template <const auto& kClasses>
unsigned ByteClassesIn(std::string_view text) {
  using simd::Bytes16;
  const char* const p = text.data();
  const std::size_t n = text.size();
  Bytes16 found = simd::Splat(0);  // each lane gathers the bits of the bytes seen in it
  const auto look = [&found](const Bytes16& lanes) {
    [&]<std::size_t... kIndex>(std::index_sequence<kIndex...>) {
      ((found = found | (simd::Equal(lanes, simd::Splat(kClasses[kIndex].byte)) &
                         simd::Splat(static_cast<char>(kClasses[kIndex].bit)))),
       ...);
    }
    (std::make_index_sequence<std::size(kClasses)>{});
  };
  if (n >= 16) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) look(simd::Load(p + i));
    // The last sixteen again: a byte seen twice is harmless.
    if (i < n) look(simd::Load(p + n - 16));
  } else if (n >= 8) {
    look(detail::JoinLanes(detail::LoadWord<std::uint64_t>(p),
                           detail::LoadWord<std::uint64_t>(p + n - 8)));
  } else if (n >= 4) {
    const std::uint64_t word = detail::LoadWord<std::uint32_t>(p) |
                               std::uint64_t{detail::LoadWord<std::uint32_t>(p + n - 4)} << 32;
    look(detail::JoinLanes(word, word));
  } else if (n > 0) {
    // The first, middle and last bytes fill the lanes: only bytes of the text are compared.
    const auto byte = [p](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(p[i])};
    };
    const std::uint64_t four = byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16 | byte(n - 1) << 24;
    const std::uint64_t word = four | four << 32;
    look(detail::JoinLanes(word, word));
  }
  unsigned char lanes[16];
  simd::Store(found, lanes);
  unsigned all = 0;
  for (const unsigned char lane : lanes) all |= lane;
  return all;
}

// One row of a file's text, written through a pointer and appended to the file's text whole: a
// piece of a cell costs a copy, not a string append with its checks and terminator.
class RowBuffer final {
 public:
  void Clear() { used_ = 0; }

  void Put(std::string_view text) {
    std::memcpy(Room(text.size()), text.data(), text.size());
    used_ += text.size();
  }
  void Put(char c) {
    *Room(1) = c;
    ++used_;
  }
  // A pointer to room for n more bytes, valid until the next Put or Room; Added(k) keeps the k
  // bytes written there.
  char* Room(std::size_t n) {
    if (bytes_.size() - used_ < n) bytes_.resize(std::max(2 * bytes_.size(), used_ + n + 4096));
    return bytes_.data() + used_;
  }
  void Added(std::size_t n) { used_ += n; }

  void AppendTo(std::string& text) const { text.append(bytes_.data(), used_); }

 private:
  std::string bytes_;  // its size is the room; the first used_ bytes are the row
  std::size_t used_ = 0;
};

}  // namespace corvenna
