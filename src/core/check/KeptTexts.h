#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvenna {

// What a row keeps of the texts a page or its server sends has a bound, so that a hostile page
// costs no more memory, journal or output than an ordinary one: the anchor text up to 4 KiB, and
// each detail (rel, final address, reason phrase, error) up to 2 KiB.
inline constexpr std::size_t kAnchorTextBound = 4096;
inline constexpr std::size_t kDetailBound = 2048;

// The longest start of text of at most bound bytes that does not split a UTF-8 character.
std::string_view CutAtCharacter(std::string_view text, std::size_t bound);

// The same, as a text of its own.
inline std::string KeptDetail(std::string_view text) {
  return std::string(CutAtCharacter(text, kDetailBound));
}

}  // namespace corvenna
