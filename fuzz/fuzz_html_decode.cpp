// Character-reference decoding of texts and attributes taken from arbitrary pages, and the link
// address read back out of a cell.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/html/CharacterReferences.h"
#include "core/text/TextHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  corvenna::DecodeReferences(text, corvenna::ReferenceContext::Text);
  corvenna::DecodeReferences(text, corvenna::ReferenceContext::Attribute);
  corvenna::ExtractHref(text);
  return 0;
}
