#include "core/check/KeptTexts.h"

namespace corvenna {

std::string_view CutAtCharacter(std::string_view text, std::size_t bound) {
  if (text.size() <= bound) return text;
  std::size_t end = bound;
  // A continuation byte (10xxxxxx) at the cut belongs to the character before it, which is at
  // most three bytes back.
  while (end + 3 > bound && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

}  // namespace corvenna
