// The page analysis against gumbo's tree: the input's bytes choose a page from the grammar of
// links and the places they are not on the page; the first link to the target, its anchor text and
// its rel must agree. A disagreement prints the page and stops.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/GumboLinks.h"
#include "support/LinkPages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  corvenna::test::LinkPageMaker maker([&](unsigned n) -> unsigned {
    if (at >= size) return 0;
    unsigned value = data[at++];
    if (n > 256 && at < size) value = value << 8 | data[at++];
    return value % n;
  });
  const std::string page = maker.Page();
  const std::string why = corvenna::test::Disagreement(page, corvenna::test::kPagesTarget);
  if (!why.empty()) {
    std::fprintf(stderr, "disagreement: %s\npage:\n%s\n", why.c_str(), page.c_str());
    std::abort();
  }
  return 0;
}
