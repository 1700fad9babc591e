// The analysis of a downloaded page: the first line of the input is the target, the rest the page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/check/PageAnalysis.h"
#include "core/text/TextHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  std::string target(input.substr(0, cut == std::string_view::npos ? input.size() : cut));
  const std::string_view page =
      cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);
  corvenna::EnsureScheme(target);
  corvenna::AnalyzePage(page, target);
  return 0;
}
