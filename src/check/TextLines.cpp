#include "check/TextLines.h"

#include <cstring>

namespace corvenna {

LineCursor::LineCursor(std::string_view text) : text_(text) {
  if (const auto nul = text_.find('\0'); nul != std::string_view::npos)
    text_ = text_.substr(0, nul);
  const auto lf = text_.find('\n');
  nextLf_ = lf == std::string_view::npos ? text_.size() : lf;
}

bool LineCursor::Next(std::string_view& line) {
  const std::size_t size = text_.size();
  if (pos_ >= size) return false;
  // memchr finds each LF once; the CR search runs only over the stretch before that LF, so the
  // whole cut is linear and fast on long files.
  if (nextLf_ < pos_) {
    const void* lf = std::memchr(text_.data() + pos_, '\n', size - pos_);
    nextLf_ = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text_.data()) : size;
  }
  const void* cr = std::memchr(text_.data() + pos_, '\r', nextLf_ - pos_);
  const std::size_t end =
      cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - text_.data()) : nextLf_;
  line = text_.substr(pos_, end - pos_);
  if (end == size)
    pos_ = size;
  else if (text_[end] == '\r' && end + 1 < size && text_[end + 1] == '\n')
    pos_ = end + 2;  // CR LF ends one line
  else
    pos_ = end + 1;
  return true;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  LineCursor cursor(text);
  for (std::string_view line; cursor.Next(line);) lines.push_back(line);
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
