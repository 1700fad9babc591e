#include "core/formats/ByteMasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

namespace corvenna {
namespace {

// Every length from empty to past three 64-bit words, so the 16-byte chunks, the padded tail and
// the word boundaries all meet the bytes; each search is checked against a plain scan.
TEST(ByteMasks, AgreesWithAPlainScan) {
  std::mt19937 random(3);
  const std::string alphabet = std::string("\"\x0B,a\0\xFF", 6);
  const std::array<char, 3> wanted = {'"', ',', '\x0B'};
  ByteMasks masks;
  for (std::size_t length = 0; length < 200; ++length) {
    std::string text(length, '\0');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    masks.Build(text, wanted);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(masks.Count(k),
                static_cast<std::size_t>(std::count(text.begin(), text.end(), wanted[k])));
      for (std::size_t from = 0; from <= length + 1; ++from)
        ASSERT_EQ(masks.Next(k, from),
                  from > length ? std::string::npos : text.find(wanted[k], from))
            << "length " << length << ", byte " << k << ", from " << from;
    }
  }
}

}  // namespace
}  // namespace corvenna
