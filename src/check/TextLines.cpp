#include "check/TextLines.h"

#include <cstring>

namespace corvenna {

std::vector<std::string_view> SplitLines(std::string_view text) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string_view> lines;
  const char* const begin = text.data();
  const std::size_t size = text.size();
  std::size_t start = 0;
  // memchr finds each LF once; the CR search runs only over the stretch before that LF, so the
  // whole cut is linear and fast on long files.
  while (start < size) {
    const void* lf = std::memchr(begin + start, '\n', size - start);
    const std::size_t lfPos =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : size;
    std::size_t pos = start;
    while (pos < lfPos) {
      const void* cr = std::memchr(begin + pos, '\r', lfPos - pos);
      if (!cr) break;
      const auto crPos = static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
      lines.push_back(text.substr(pos, crPos - pos));
      pos = crPos + 1;
      if (pos == lfPos && lfPos < size) {  // CR LF ends one line
        ++pos;
        break;
      }
    }
    if (pos > lfPos) {  // the LF belonged to a CR LF
      start = pos;
      continue;
    }
    if (lfPos < size) {
      lines.push_back(text.substr(pos, lfPos - pos));
      start = lfPos + 1;
    } else {
      if (pos < size) lines.push_back(text.substr(pos));
      start = size;
    }
  }
  return lines;
}

std::string JoinLinesCrLf(std::string_view text) {
  const auto lines = SplitLines(text);
  std::size_t length = 0;
  for (auto line : lines) length += line.size() + 2;
  std::string joined;
  joined.reserve(length);
  for (auto line : lines) {
    joined += line;
    joined += "\r\n";
  }
  return joined;
}

}  // namespace corvenna
