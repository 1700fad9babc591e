#include "core/text/TextLines.h"

#include <bit>
#include <cstring>

#include "core/text/Simd.h"

namespace corvenna {

namespace {

// The first CR or LF in [p, p + n), or n: both bytes are looked for in one pass, sixteen bytes at
// a time, which beats a memchr for each on the short lines of a project.
std::size_t FindLineBreak(const char* p, std::size_t n) {
  const simd::Bytes16 cr = simd::Splat('\r');
  const simd::Bytes16 lf = simd::Splat('\n');
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const simd::Bytes16 chunk = simd::Load(p + i);
    const unsigned hits = simd::MoveMask(simd::Equal(chunk, cr) | simd::Equal(chunk, lf));
    if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits));
  }
  for (; i < n; ++i)
    if (p[i] == '\r' || p[i] == '\n') return i;
  return n;
}

}  // namespace

LineCursor::LineCursor(std::string_view text, AtNul atNul) : text_(text) {
  if (atNul == AtNul::EndText) {
    if (const auto nul = text_.find('\0'); nul != std::string_view::npos)
      text_ = text_.substr(0, nul);
  }
}

bool LineCursor::Next(std::string_view& line) {
  const std::size_t size = text_.size();
  if (pos_ >= size) return false;
  const std::size_t end = pos_ + FindLineBreak(text_.data() + pos_, size - pos_);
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
  // Two passes over the lines instead of a list of them: a page of nothing but line breaks would
  // otherwise cost a view of sixteen bytes for every byte.
  // A NUL is a character of a page like any other, never its end.
  const std::string_view body = text;
  std::size_t length = 0;
  LineCursor counting(body, LineCursor::AtNul::KeepGoing);
  for (std::string_view line; counting.Next(line);) length += line.size() + 2;
  std::string joined;
  joined.reserve(length);
  LineCursor cursor(body, LineCursor::AtNul::KeepGoing);
  for (std::string_view line; cursor.Next(line);) {
    joined += line;
    joined += "\r\n";
  }
  return joined;
}

}  // namespace corvenna
