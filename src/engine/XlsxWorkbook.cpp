/*
 * Turns a results table into .xlsx bytes by having libxlsxwriter write a file in a temporary
 * folder and reading that file back. Two passes over the table fill one sheet each through a
 * SheetWriter, which writes the cells and remembers the widest text of each column. Finish has to
 * follow the last cell, since it uses those widths and the last row number. Closing the workbook
 * produces the file, so the bytes are read only once that has succeeded.
 */
#include "engine/XlsxWorkbook.h"

#include <xlsxwriter.h>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <exception>
#include <vector>

#include "core/check/RowChange.h"
#include "core/formats/CellText.h"
#include "core/table/ResultsTable.h"
#include "core/text/TextHelpers.h"
#include "engine/ByteText.h"
#include "engine/FileStore.h"

namespace corvenna {
namespace {

// The most characters a cell may hold.
constexpr std::size_t kMaxCellBytes = 32767;
// Column widths, in characters.
constexpr double kMinWidth = 6;
constexpr double kMaxWidth = 80;

// The text cut, at a whole UTF-8 character, to what a cell holds.
std::string CellBytes(std::string text) {
  // The limit is applied to bytes: UTF-8 never has more characters than bytes, so a text that
  // passes here also fits the cell.
  if (text.size() <= kMaxCellBytes) return text;
  // text[end] is the first byte dropped; while it is a continuation byte the cut would split a
  // character. With a three-byte character starting at 32766, the cut moves back from 32767 to
  // 32766 and drops it whole.
  std::size_t end = kMaxCellBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// Counts the bytes that are not UTF-8 continuation bytes, so a two-byte letter adds one to a
// column's width.
std::size_t Characters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Up to 15 digits a double holds the value exactly. Signs, decimal points and empty texts fail the
// test and stay strings.
bool IsWholeNumber(std::string_view text) {
  return !text.empty() && text.size() <= 15 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Writes one sheet's cells and keeps the width its texts need.
class SheetWriter final {
 public:
  SheetWriter(lxw_worksheet* sheet, std::size_t columns) : sheet_(sheet), widths_(columns, 0) {}

  // Texts are written as strings and never as formulas; whole numbers as numbers, so they sort.
  void Text(lxw_row_t row, lxw_col_t col, const std::string& text, lxw_format* format = nullptr) {
    Fit(col, text);
    // Row 0 is the header, which stays text even when it is all digits.
    if (row > 0 && IsWholeNumber(text)) {
      worksheet_write_number(sheet_, row, col, std::stod(text), format);
      return;
    }
    worksheet_write_string(sheet_, row, col, CellBytes(text).c_str(), format);
  }

  // A hyperlink showing text; plain text when the address is not one a spreadsheet can open.
  void Link(lxw_row_t row, lxw_col_t col, const std::string& url, const std::string& text) {
    const bool web = StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
    // links_ counts the links written on this sheet against the library's limit per worksheet.
    // Past it, or when the library refuses the address, the cell falls through to Text and keeps
    // its content.
    if (web && links_ < LXW_MAX_NUMBER_URLS && url.size() <= 2079 &&
        url.find_first_of(" \t\r\n\"") == std::string::npos) {
      Fit(col, text);
      if (worksheet_write_url_opt(sheet_, row, col, url.c_str(), nullptr, CellBytes(text).c_str(),
                                  nullptr) == LXW_NO_ERROR) {
        ++links_;
        return;
      }
    }
    Text(row, col, text);
  }

  void Finish(lxw_row_t lastRow) {
    worksheet_freeze_panes(sheet_, 1, 0);
    // With no data rows lastRow is 0 and the filter covers the header alone. The last column is
    // size minus one, so a writer needs at least one column.
    worksheet_autofilter(sheet_, 0, 0, lastRow, static_cast<lxw_col_t>(widths_.size() - 1));
    // A longest text of 10 characters gives a width of 13; an empty column gives 3, raised to 6;
    // one of 200 is held at 80.
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      // Room for the autofilter's button beside the header.
      const double width = std::clamp(static_cast<double>(widths_[c]) + 3, kMinWidth, kMaxWidth);
      worksheet_set_column(sheet_, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width,
                           nullptr);
    }
  }

 private:
  // col indexes widths_ unchecked, so it must be below the column count given to the constructor.
  void Fit(lxw_col_t col, std::string_view text) {
    widths_[col] = std::max(widths_[col], std::min<std::size_t>(Characters(text), 200));
  }

  lxw_worksheet* sheet_;
  std::vector<std::size_t> widths_;
  int links_ = 0;
};

void WriteBacklinks(lxw_worksheet* sheet, lxw_format* bold, const ResultsTable& table) {
  SheetWriter writer(sheet, 6);
  const int first = table.HasHeaderRow() ? 1 : 0;
  for (int c = 0; c < 6; ++c)
    writer.Text(0, static_cast<lxw_col_t>(c), CellSaveText(table, c, 0, false), bold);
  // The sheet row is counted apart from the table row: without a header row, table row 0 lands on
  // sheet row 1.
  lxw_row_t row = 0;
  for (int r = first; r < table.RowCount(); ++r) {
    ++row;
    for (int c = 0; c < 6; ++c) {
      const std::string text = CellSaveText(table, c, r, false);
      if (c == ResultsTable::kUrlColumn) {
        // The scheme is added to a copy, so the cell still shows the address as the table gives
        // it.
        std::string url = text;
        EnsureScheme(url);
        writer.Link(row, static_cast<lxw_col_t>(c), url, text);
      } else if (c == ResultsTable::kLinkColumn) {
        // The shown text is fetched without markup, so the link's address is taken from the stored
        // cell instead.
        writer.Link(row, static_cast<lxw_col_t>(c),
                    ExtractHref(table.StoredCell(ResultsTable::kLinkColumn, r)), text);
      } else {
        writer.Text(row, static_cast<lxw_col_t>(c), text);
      }
    }
  }
  writer.Finish(row);
}

// The JSON Lines fields, and the row's change since its last check.
constexpr std::array<const char*, 19> kDetailFields = {
    "no",      "backlink_url", "pagerank", "anchor_text", "backlink",  "do_follow", "target",
    "outcome", "http_status",  "reason",   "final_url",   "redirects", "error",     "robots",
    "rel",     "checked_at",   "fetch_ms", "attempts",    "change"};

// Each row's fields are gathered in the order of kDetailFields and then written by position: six
// table columns, the target, the outcome, ten check details and the change, 19 in all. A field
// added to one side must be added to the other.
void WriteDetails(lxw_worksheet* sheet, lxw_format* bold, const ResultsTable& table) {
  SheetWriter writer(sheet, kDetailFields.size());
  for (std::size_t c = 0; c < kDetailFields.size(); ++c)
    writer.Text(0, static_cast<lxw_col_t>(c), kDetailFields[c], bold);
  lxw_row_t row = 0;
  for (int r = table.HasHeaderRow() ? 1 : 0; r < table.RowCount(); ++r) {
    ++row;
    std::vector<std::string> fields;
    for (int c = 0; c < 6; ++c) fields.push_back(CellSaveText(table, c, r, false));
    fields.push_back(ExtractHref(table.StoredCell(ResultsTable::kLinkColumn, r)));
    const RowOutcome* outcome = table.OutcomeOf(r);
    fields.emplace_back(OutcomeName(outcome ? outcome->kind : Outcome::NotChecked));
    if (outcome != nullptr && outcome->attempts > 0) {
      for (std::string value :
           {std::to_string(outcome->httpStatus), outcome->reason, outcome->finalUrl,
            std::to_string(outcome->redirects), outcome->error, outcome->robots, outcome->rel,
            outcome->checkedAt, std::to_string(outcome->fetchMillis),
            std::to_string(outcome->attempts)})
        fields.push_back(std::move(value));
    } else {
      // Ten empty fields stand in for the details of a row without attempts, so the change still
      // lands in the last column.
      fields.resize(fields.size() + 10);
    }
    const RowChange* change = table.ChangeOf(r);
    fields.emplace_back(change ? ChangeName(change->kind) : std::string_view());
    for (std::size_t c = 0; c < fields.size(); ++c)
      writer.Text(row, static_cast<lxw_col_t>(c), fields[c]);
  }
  writer.Finish(row);
}

}  // namespace

// bytes is assigned only when everything has succeeded; on an earlier error return it keeps its
// old content. The folder and its files go when the function returns.
QString MakeXlsxWorkbook(const ResultsTable& table, std::string& bytes) {
  // The library writes to a file of its own; the bytes then go wherever the caller saves them.
  const QTemporaryDir folder;
  if (!folder.isValid())
    return QStringLiteral("Cannot make the Excel workbook: no room for a temporary file");
  const std::string path = ToBytes(folder.filePath(QStringLiteral("results.xlsx")));
  lxw_workbook_options options{};
  options.constant_memory = LXW_FALSE;
  const std::string temporary = ToBytes(folder.path());
  // The library's own temporary files go to the same folder. The named string keeps the pointer
  // valid during the call.
  options.tmpdir = const_cast<char*>(temporary.c_str());
  lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
  if (workbook == nullptr) return QStringLiteral("Cannot make the Excel workbook");
  lxw_format* bold = workbook_add_format(workbook);
  format_set_bold(bold);
  WriteBacklinks(workbook_add_worksheet(workbook, "Backlinks"), bold, table);
  WriteDetails(workbook_add_worksheet(workbook, "Details"), bold, table);
  // workbook_close writes the file and frees the workbook with its sheets and formats, even on
  // failure, so none of them may be used afterwards.
  if (const lxw_error error = workbook_close(workbook); error != LXW_NO_ERROR)
    return QStringLiteral("Cannot make the Excel workbook: ") +
           QString::fromUtf8(lxw_strerror(error));
  try {
    bytes = ReadFileBytes(folder.filePath(QStringLiteral("results.xlsx")));
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  }
  return {};
}

}  // namespace corvenna
