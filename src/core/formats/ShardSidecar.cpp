/*
 * Turns the record kept beside a shard's project into lines of text and back. The writer puts the
 * fields out in one fixed order, and the reader walks the same order with a single cursor, so a
 * line added, moved or reworded on one side has to change on the other as well. The reader stops
 * at the first line that does not fit and names its number in the problem.
 */
#include "core/formats/ShardSidecar.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "core/text/Fnv1a.h"
#include "core/text/TextLines.h"

namespace corvenna {
namespace {

constexpr std::string_view kFirstLine = "corvenna shard 1";
constexpr std::string_view kLastLine = "end";

// Sixteen digits with leading zeros: 255 gives 00000000000000ff.
std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

// The text has to be a number from end to end: from_chars must stop exactly at its last byte, so
// "12x", " 12" and "+12" fail, and so does a value too large for the type.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value, base);
  return !text.empty() && error == std::errc() && at == end;
}

// "word rest": the rest after the first blank when the line starts with the word.
bool Field(std::string_view line, std::string_view word, std::string_view& rest) {
  // A longer word that merely begins with this one fails, as does the word alone. "list " passes
  // with an empty rest, which the reader refuses for each field.
  if (!line.starts_with(word) || line.size() <= word.size() || line[word.size()] != ' ')
    return false;
  rest = line.substr(word.size() + 1);
  return true;
}

// "<fingerprint> <name>"
std::optional<ShardFile> ParseFile(std::string_view rest) {
  const std::size_t blank = rest.find(' ');
  ShardFile file;
  // Only the first blank divides, so a name may hold blanks: "0a my file.txt" gives fingerprint 10
  // and the name "my file.txt".
  if (blank == std::string_view::npos || blank + 1 == rest.size() ||
      !ParseNumber(rest.substr(0, blank), file.fingerprint, 16))
    return std::nullopt;
  file.name = rest.substr(blank + 1);
  return file;
}

}  // namespace

std::uint64_t FileFingerprint(std::string_view bytes) {
  return Fnv1a64(bytes);
}

// Values are written as they are. The list's fingerprint must not be empty or hold a blank, the
// targets' must not be empty, and no text may hold a line break, or ReadShardSidecar will refuse
// the result.
std::string WriteShardSidecar(const ShardSidecar& sidecar) {
  std::string out(kFirstLine);
  out += "\nshard " + std::to_string(sidecar.index) + "/" + std::to_string(sidecar.count);
  out += "\nlist " + sidecar.listFingerprint + " " + std::to_string(sidecar.listRows);
  out += "\ntargets " + sidecar.targetFingerprint;
  out += sidecar.complete ? "\nchecked all" : "\nchecked part";
  out += "\nproject " + Hex(sidecar.project);
  if (sidecar.jsonl)
    out += "\njsonl " + Hex(sidecar.jsonl->fingerprint) + " " + sidecar.jsonl->name;
  if (sidecar.changes)
    out += "\nchanges " + Hex(sidecar.changes->fingerprint) + " " + sidecar.changes->name;
  // The count stands before the rows so that the reader knows how many lines to expect and can
  // tell a missing row from the end.
  out += "\nrows " + std::to_string(sidecar.rows.size()) + "\n";
  for (const ShardRow& row : sidecar.rows) {
    out += std::to_string(row.listRow);
    out += row.changed ? " changed\n" : "\n";
  }
  out += kLastLine;
  out += '\n';
  return out;
}

std::optional<ShardSidecar> ReadShardSidecar(std::string_view bytes, std::string& problem) {
  LineCursor lines(bytes, LineCursor::AtNul::KeepGoing);
  std::string_view line;
  int number = 0;
  // Counts before it reads, so a text that ends too soon is reported at the line that was expected
  // next.
  const auto next = [&] {
    ++number;
    return lines.Next(line);
  };
  const auto fail = [&](const std::string& what) {
    problem = "line " + std::to_string(number) + ": " + what;
    return std::nullopt;
  };
  if (!next() || line != kFirstLine) return fail("it is not a shard's sidecar");
  ShardSidecar sidecar;
  std::string_view rest;
  if (!next() || !Field(line, "shard", rest)) return fail("the shard is not named");
  const std::size_t slash = rest.find('/');
  // With four shards "0/4" to "3/4" pass, while "4/4" and "0/0" fail.
  if (slash == std::string_view::npos || !ParseNumber(rest.substr(0, slash), sidecar.index) ||
      !ParseNumber(rest.substr(slash + 1), sidecar.count) || sidecar.count < 1 ||
      sidecar.index < 0 || sidecar.index >= sidecar.count)
    return fail("the shard is not K/N");
  if (!next() || !Field(line, "list", rest)) return fail("the list is not named");
  const std::size_t blank = rest.find(' ');
  if (blank == std::string_view::npos || blank == 0 ||
      !ParseNumber(rest.substr(blank + 1), sidecar.listRows) || sidecar.listRows < 0)
    return fail("the list is not named");
  sidecar.listFingerprint = rest.substr(0, blank);
  if (!next() || !Field(line, "targets", rest) || rest.empty())
    return fail("the targets are not named");
  sidecar.targetFingerprint = rest;
  if (!next() || (line != "checked all" && line != "checked part"))
    return fail("it does not say whether the run ended");
  sidecar.complete = line == "checked all";
  if (!next() || !Field(line, "project", rest) || !ParseNumber(rest, sidecar.project, 16))
    return fail("the project's fingerprint is missing");
  // The next two lines are optional. One line is held ahead: if it fits it is taken and another is
  // read, otherwise the same line goes on to the following test. Hence jsonl can only come before
  // changes.
  if (!next()) return fail("it was cut short");
  if (Field(line, "jsonl", rest)) {
    if (!(sidecar.jsonl = ParseFile(rest))) return fail("the JSON Lines file is not named");
    if (!next()) return fail("it was cut short");
  }
  if (Field(line, "changes", rest)) {
    if (!(sidecar.changes = ParseFile(rest))) return fail("the changes file is not named");
    if (!next()) return fail("it was cut short");
  }
  std::size_t rows = 0;
  // A shard cannot hold more rows than the whole list. The cast keeps the value, since a negative
  // listRows was refused above.
  if (!Field(line, "rows", rest) || !ParseNumber(rest, rows) ||
      rows > static_cast<std::size_t>(sidecar.listRows))
    return fail("the number of rows is missing");
  // Each row takes a line of two bytes at least, whatever the count claims.
  sidecar.rows.reserve(std::min(rows, bytes.size() / 2));
  for (std::size_t i = 0; i < rows; ++i) {
    if (!next()) return fail("it was cut short");
    ShardRow row;
    std::string_view position = line;
    if (line.ends_with(" changed")) {
      row.changed = true;
      // The eight characters of " changed", blank included: "17 changed" leaves "17".
      position.remove_suffix(8);
    }
    if (!ParseNumber(position, row.listRow) || row.listRow < 1 || row.listRow > sidecar.listRows)
      return fail("a row's place in the list is not one");
    sidecar.rows.push_back(row);
  }
  if (!next() || line != kLastLine) return fail("it was cut short");
  if (next()) return fail("it goes on past its end");
  return sidecar;
}

}  // namespace corvenna
