#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvenna {

// The encoding a page is read in, as iconv names it ("UTF-8", "CP1252", "CP932", "UTF-16LE", ...),
// found as the HTML standard finds it: a byte order mark (UTF-8, UTF-16LE or UTF-16BE), else the
// Content-Type header's charset, else a <meta charset> or a <meta http-equiv="Content-Type">
// within the first 1,024 bytes, else UTF-8. Labels read as browsers read them: ISO-8859-1 and
// US-ASCII are windows-1252, GB2312 is GBK, Shift_JIS is windows-31J, a UTF-16 label is UTF-16
// in the header and UTF-8 in a <meta>; an unknown label is UTF-8.
std::string PageCharset(std::string_view contentType, std::string_view body);

// Whether the page is UTF-16 by its byte order mark or its Content-Type header: its bytes are
// then no ASCII text until decoded.
bool IsUtf16Page(std::string_view contentType, std::string_view body);

// The body as UTF-8: transcoded from charset with iconv, invalid sequences as U+FFFD, a UTF-8 byte
// order mark dropped. Nothing (no copy) for a UTF-8 body without the mark: its invalid sequences
// are left to AppendValidUtf8 on the few parts a reader keeps.
std::optional<std::string> PageToUtf8(std::string_view body, const std::string& charset);

bool IsValidUtf8(std::string_view text);

// Appends text with each invalid UTF-8 sequence (each maximal part of one) as U+FFFD.
void AppendValidUtf8(std::string_view text, std::string& out);

}  // namespace corvenna
