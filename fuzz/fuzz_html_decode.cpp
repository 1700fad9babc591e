// Entity decoding of anchor texts taken from arbitrary pages.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text/HtmlEntities.h"
#include "core/text/TextHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  corvenna::HtmlDecode(text);
  corvenna::ExtractHref(text);
  return 0;
}
