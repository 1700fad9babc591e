#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvenna {

// Cuts text into lines the way the file formats read them: a line ends at CR LF, a lone CR or a
// lone LF; the text ends at its first NUL byte. A break at the very end adds no empty line.
std::vector<std::string_view> SplitLines(std::string_view text);

// The same lines one at a time, for a reader that wants no list of every line of a long file.
class LineCursor final {
 public:
  // Files end at their first NUL byte; text typed into the window has no such rule.
  enum class AtNul { EndText, KeepGoing };

  explicit LineCursor(std::string_view text, AtNul atNul = AtNul::EndText);
  // The next line, or false at the end.
  bool Next(std::string_view& line);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The lines of text joined again, each followed by CR LF; NUL bytes are kept.
std::string JoinLinesCrLf(std::string_view text);

}  // namespace corvenna
