#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvenna {

// The encoding a page is read in, as iconv names it ("UTF-8", "CP1252", "CP932", ...): the
// Content-Type header's charset, else a byte order mark, else a <meta charset> or a
// <meta http-equiv="Content-Type"> within the first 1,024 bytes, else UTF-8. Labels read as
// browsers read them: ISO-8859-1 and US-ASCII are windows-1252, GB2312 is GBK, Shift_JIS is
// windows-31J; an unknown label is UTF-8.
std::string PageCharset(std::string_view contentType, std::string_view body);

// The body as UTF-8: transcoded from charset with iconv, invalid sequences as U+FFFD, a UTF-8 byte
// order mark dropped. Nothing (no copy) for a UTF-8 body without the mark: its invalid sequences
// are left to AppendValidUtf8 on the few parts a reader keeps.
std::optional<std::string> PageToUtf8(std::string_view body, const std::string& charset);

bool IsValidUtf8(std::string_view text);

// Appends text with each invalid UTF-8 sequence (each maximal part of one) as U+FFFD.
void AppendValidUtf8(std::string_view text, std::string& out);

}  // namespace corvenna
