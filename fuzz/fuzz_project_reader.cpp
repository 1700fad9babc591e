// Any bytes as a project file: the reader must never crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/formats/CsvReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  corvenna::ResultsTable table;
  try {
    corvenna::LoadTableCsv(bytes, table, -1);
  } catch (const corvenna::FileEmptyError&) {
  } catch (const corvenna::FileTooLargeError&) {
  }
  // The first two lines also go through the delimiter guess and the field splitter directly.
  const std::size_t cut = bytes.find('\n');
  const std::string_view first = bytes.substr(0, cut);
  const std::string_view second =
      cut == std::string_view::npos ? std::string_view{} : bytes.substr(cut + 1);
  const auto delimiter = corvenna::DetectDelimiter(first, second);
  corvenna::ParseLine(first, delimiter);
  return 0;
}
