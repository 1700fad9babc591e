#include "core/formats/CsvWriter.h"

#include <array>
#include <cstdint>

#include "core/formats/CellText.h"
#include "core/formats/TextOutput.h"
#include "core/text/HiddenPasswords.h"

namespace corvenna {

namespace {

// Appends the field for text. A text with nothing to quote or convert, the usual case, is
// copied whole.
void AppendEncodedField(std::string& out, std::string_view text) {
  bool special = text.empty();
  for (char c : text) special |= (c == '"') | (c == ',') | (c == '\r') | (c == '\n');
  if (!special) {
    out.append(text);
    return;
  }

  std::string t;
  t.reserve(text.size() + 8);
  const bool hasQuote = text.find('"') != std::string_view::npos;
  const bool hasComma = text.find(',') != std::string_view::npos;
  const bool quotedForQuote = !hasComma && hasQuote;
  if (quotedForQuote) t += '"';
  for (char c : text) {
    t += c;
    if (c == '"') t += '"';
  }
  if (quotedForQuote) t += '"';
  if (t.empty()) {
    out += "\"\"";
    return;
  }
  const std::size_t cr = t.find('\r');
  if (hasComma || (cr != std::string::npos && cr + 2 < t.size())) {
    if (!quotedForQuote) out += '"';
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
        if (quotedForQuote) {
          // The LF alone stays; a CR just before the pair is kept with it, or the reader would
          // see one line break where the cell had two.
          if (i > 0 && t[i - 1] == '\r') out += '\r';
          continue;
        }
        out += '\x0B';
        ++i;
        continue;
      }
      out += t[i];
    }
    if (!quotedForQuote) out += '"';
    return;
  }
  // A line break in a bare field would split the row when the file is read back.
  const bool lineBreak = t.find_first_of("\r\n") != std::string::npos;
  const bool enclose = !quotedForQuote && lineBreak;
  if (enclose) out += '"';
  out += t;
  if (enclose) out += '"';
}

enum FieldByte : std::uint8_t { kQuoteOrComma = 1, kLineBreak = 2 };

constexpr std::array<ByteClass, 4> kFieldBytes = {
    {{'"', kQuoteOrComma}, {',', kQuoteOrComma}, {'\r', kLineBreak}, {'\n', kLineBreak}}};

// Appends the field for text to a row: the usual fields, plain or quoted only for quotes and
// commas, are written here; a field with a line break takes the general way.
void AppendEncodedField(RowBuffer& out, std::string_view text) {
  const unsigned found = ByteClassesIn<kFieldBytes>(text);
  if ((found & kLineBreak) || text.empty()) {
    std::string field;
    AppendEncodedField(field, text);
    out.Put(field);
    return;
  }
  if (!(found & kQuoteOrComma)) {
    out.Put(text);
    return;
  }
  // Enclosed in quotes, each quote doubled: what the general way writes for a quote or a comma.
  char* const start = out.Room(2 * text.size() + 2);
  char* p = start;
  *p++ = '"';
  for (const char c : text) {
    *p++ = c;
    if (c == '"') *p++ = '"';
  }
  *p++ = '"';
  out.Added(static_cast<std::size_t>(p - start));
}

// Whether a spreadsheet opening the export would take the field for a formula: anchor texts come
// from strangers' pages. The "-" of a row not yet checked is the program's own and stays.
bool ReadsAsFormula(std::string_view text) {
  if (text.empty() || text == "-") return false;
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string EncodeField(std::string_view text) {
  std::string field;
  AppendEncodedField(field, text);
  return field;
}

std::string SaveTableCsv(const ResultsTable& table, bool keepMarkup) {
  std::string text;
  const int rows = table.RowCount();
  const int cols = table.ColCount();
  // The stored texts, plus room for the separators and some quoting, give the size to reserve
  // so the text is not copied again and again as it grows.
  const std::size_t estimate = StoredBytesEstimate(table) +
                               3 * static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  ReserveText(text, estimate + estimate / 16);
  RowBuffer line;
  std::string scratch;
  std::string hidden;
  std::string guarded;
  for (int r = 0; r < rows; ++r) {
    line.Clear();
    for (int c = 0; c < cols; ++c) {
      if (c > 0) line.Put(',');
      std::string_view cell = CellSaveView(table, c, r, keepMarkup, scratch);
      // An export is passed on: it shows no address's password. The project keeps the list as
      // the user gave it.
      if (!keepMarkup && MayHoldPassword(cell)) {
        hidden = c == ResultsTable::kUrlColumn ? HideUrlPassword(cell) : HidePasswords(cell);
        cell = hidden;
      }
      // The export is made to be opened in spreadsheets: a leading quote keeps a field text. A
      // project keeps its cells as they are; it is read back by this program alone.
      if (!keepMarkup && ReadsAsFormula(cell)) {
        guarded.assign(1, '\'');
        guarded += cell;
        cell = guarded;
      }
      AppendEncodedField(line, cell);
    }
    line.Put("\r\n");
    line.AppendTo(text);
  }
  return text;
}

}  // namespace corvenna
