/*
 * Joins the projects of all shards of one list into the files a single run would have written.
 * MergeShards reads each shard with its sidecar, checks that they make up exactly one list, maps
 * each list row to its shard, builds the joined table and sorts it. The shards' JSON lines are
 * then picked in the sorted order and renumbered. The outputs are built in memory first, so a
 * Refusal from any of these steps leaves the disk untouched; writing starts only after the last
 * check.
 */
#include "cli/MergeCommand.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/check/RowChange.h"
#include "core/formats/CsvReader.h"
#include "core/formats/CsvWriter.h"
#include "core/formats/HtmlReport.h"
#include "core/formats/ShardSidecar.h"
#include "core/table/ResultsTable.h"
#include "engine/FileStore.h"

namespace corvenna {
namespace {

// Why the shards cannot be joined; nothing has been written when it is raised.
class Refusal final : public std::runtime_error {
 public:
  // Held as UTF-8, which MergeShards turns back with fromStdString, so paths with letters beyond
  // ASCII come through whole.
  explicit Refusal(const QString& why) : std::runtime_error(why.toStdString()) {}
};

QString Quoted(const QString& path) {
  return QLatin1Char('"') + path + QLatin1Char('"');
}

// One shard as read from disk. Entry i of sidecar.rows belongs to row i + 1 of the table, since
// row 0 is the header; the table stays empty when the sidecar lists no rows.
struct Shard {
  QString project;  // as given
  ShardSidecar sidecar;
  std::string projectBytes;
  ResultsTable table;
};

// Where a file the sidecar names lies: its name is relative to the project's folder.
QString BesideProject(const Shard& shard, const ShardFile& file) {
  return QFileInfo(shard.project).dir().filePath(QString::fromStdString(file.name));
}

// A file a shard's sidecar names, checked against the fingerprint the run wrote for it, in lines.
std::vector<std::string_view> LinesOfShardFile(const Shard& shard,
                                               const std::optional<ShardFile>& file,
                                               const char* kind, const char* option,
                                               std::string& bytes) {
  if (!file) {
    // A shard that got no rows has no lines to give, so a missing file is no reason to refuse it.
    if (shard.sidecar.rows.empty()) return {};
    throw Refusal(QStringLiteral("%1 has no %2 to join: its run was not given %3 FILE")
                      .arg(Quoted(shard.project), QLatin1String(kind), QLatin1String(option)));
  }
  const QString path = BesideProject(shard, *file);
  try {
    bytes = ReadFileBytes(path);
  } catch (const std::exception& error) {
    // Turned into a Refusal because that is the one type MergeShards catches.
    throw Refusal(QString::fromUtf8(error.what()));
  }
  if (FileFingerprint(bytes) != file->fingerprint)
    throw Refusal(QStringLiteral("%1 is not the %2 the run of %3 wrote: it was changed or cut "
                                 "short since")
                      .arg(Quoted(path), QLatin1String(kind), Quoted(shard.project)));
  // The lines are views into `bytes`, which the caller owns: it must neither change nor go away
  // while they are in use.
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos)
      throw Refusal(QStringLiteral("%1 ends in the middle of a line").arg(Quoted(path)));
    // The newline stays part of the line, so joining lines later is plain appending. For "a\nb\n"
    // the views are "a\n" and "b\n".
    lines.push_back(std::string_view(bytes).substr(at, end + 1 - at));
    at = end + 1;
  }
  return lines;
}

// The line with the row number after `key` made `number`. A number a run wrote is a row's place;
// a blank one stays as it is, as it does in one run over the whole list.
std::string Renumbered(std::string line, std::string_view key, int number) {
  // The key ends with the quote that opens the value, so the next quote closes it: with key
  // {"no":" and number 42, {"no":"17","backlink_url"... becomes {"no":"42","backlink_url"... Text
  // inside a cell cannot match the key, because JSON writes its quotes with a backslash.
  const std::size_t at = line.find(key);
  const std::size_t end = at == std::string::npos ? at : line.find('"', at + key.size());
  if (end == std::string::npos) throw Refusal(QStringLiteral("a JSON line lacks its row number"));
  const std::size_t from = at + key.size();
  const std::string_view value = std::string_view(line).substr(from, end - from);
  if (!value.empty() &&
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    line.replace(from, end - from, std::to_string(number));
  return line;
}

// Reads one shard and refuses it unless its sidecar parses, its run was complete, the project
// still has the recorded fingerprint and the row counts agree. The steps after this one rely on
// all four.
Shard ReadShard(const QString& project) {
  Shard shard;
  shard.project = project;
  const QString sidecarPath = project + QStringLiteral(".shard");
  if (!QFileInfo(sidecarPath).isFile())
    throw Refusal(QStringLiteral("%1 is no shard's project: there is no %2 beside it")
                      .arg(Quoted(project), Quoted(sidecarPath)));
  std::string problem;
  std::optional<ShardSidecar> sidecar;
  try {
    sidecar = ReadShardSidecar(ReadFileBytes(sidecarPath), problem);
    shard.projectBytes = ReadFileBytes(project);
  } catch (const std::exception& error) {
    throw Refusal(QString::fromUtf8(error.what()));
  }
  if (!sidecar)
    throw Refusal(QStringLiteral("%1 is damaged: %2")
                      .arg(Quoted(sidecarPath), QString::fromStdString(problem)));
  shard.sidecar = std::move(*sidecar);
  const QString name = QStringLiteral("shard %1/%2 (%3)")
                           .arg(shard.sidecar.index)
                           .arg(shard.sidecar.count)
                           .arg(Quoted(project));
  // Asked before the fingerprint, so that a run cut short is told about --resume and not about a
  // changed file.
  if (!shard.sidecar.complete)
    throw Refusal(name + QStringLiteral(" was cut short: not every row of it was checked; the "
                                        "same command with --resume goes on from its journal"));
  if (FileFingerprint(shard.projectBytes) != shard.sidecar.project)
    throw Refusal(name + QStringLiteral(" is not the project its run wrote: it was changed or "
                                        "cut short since"));
  // Without rows there is no table to load or count; JoinedTable passes over such a shard when it
  // looks for the header.
  if (shard.sidecar.rows.empty()) return shard;
  try {
    LoadTableCsv(shard.projectBytes, shard.table, -1);
  } catch (const std::exception& error) {
    throw Refusal(name + QStringLiteral(" cannot be read: ") + QString::fromUtf8(error.what()));
  }
  // The header row is not counted: a table of 11 rows goes with a sidecar of 10.
  if (shard.table.RowCount() - 1 != static_cast<int>(shard.sidecar.rows.size()))
    throw Refusal(name + QStringLiteral(" holds %1 rows, and its sidecar names %2")
                             .arg(shard.table.RowCount() - 1)
                             .arg(shard.sidecar.rows.size()));
  return shard;
}

// Every shard of one list, each once.
void CheckShardsFit(const std::vector<Shard>& shards) {
  // Each shard is compared with the first one only; as equality carries over, that makes them all
  // agree with each other.
  const Shard& first = shards.front();
  const ShardSidecar& one = first.sidecar;
  // One slot for each index from 0 to count - 1. With a count of 3, shards 0 and 2 leave slot 1
  // null, and the last loop reports shard 1/3 as missing.
  std::vector<const Shard*> byIndex(static_cast<std::size_t>(one.count), nullptr);
  for (const Shard& shard : shards) {
    const ShardSidecar& other = shard.sidecar;
    const QString pair = Quoted(first.project) + QStringLiteral(" and ") + Quoted(shard.project);
    if (other.count != one.count)
      throw Refusal(
          pair +
          QStringLiteral(" split the list into %1 and %2 shards").arg(one.count).arg(other.count));
    if (other.listFingerprint != one.listFingerprint || other.listRows != one.listRows)
      throw Refusal(pair + QStringLiteral(" are shards of different lists"));
    if (other.targetFingerprint != one.targetFingerprint)
      throw Refusal(pair + QStringLiteral(" check the list's pages for different targets"));
    // A reference to the slot itself, so the assignment at the end of the loop fills it and a
    // second shard with this index finds it taken.
    const Shard*& seen = byIndex[static_cast<std::size_t>(other.index)];
    if (seen != nullptr)
      throw Refusal(QStringLiteral("shard %1/%2 is given twice: %3 and %4")
                        .arg(other.index)
                        .arg(other.count)
                        .arg(Quoted(seen->project), Quoted(shard.project)));
    seen = &shard;
  }
  for (std::size_t k = 0; k < byIndex.size(); ++k)
    if (byIndex[k] == nullptr)
      throw Refusal(QStringLiteral("shard %1/%2 is missing: the rows of the list it holds are in "
                                   "none of the files given")
                        .arg(k)
                        .arg(one.count));
}

// Where each row of the list is: its shard and its place in that shard's project.
struct RowPlace {
  // Points into the vector of shards, so that vector must not grow or move while places are in
  // use. Null means that no shard has claimed the row yet.
  const Shard* shard = nullptr;
  std::size_t index = 0;
};

std::vector<RowPlace> PlaceRows(const std::vector<Shard>& shards) {
  const int listRows = shards.front().sidecar.listRows;
  // Counted before the list's rows are made room for: a damaged sidecar may claim any length.
  std::size_t held = 0;
  // Shards of 4, 3 and 3 rows fit a list of 10; any other sum is refused before memory is taken
  // for the list.
  for (const Shard& shard : shards) held += shard.sidecar.rows.size();
  if (held != static_cast<std::size_t>(listRows))
    throw Refusal(
        QStringLiteral("the shards hold %1 rows, and their list has %2").arg(held).arg(listRows));
  // List rows count from 1, so slot 0 stands for the header and stays unused: a list of 10 rows
  // gets 11 slots.
  std::vector<RowPlace> places(static_cast<std::size_t>(listRows) + 1);
  for (const Shard& shard : shards) {
    for (std::size_t i = 0; i < shard.sidecar.rows.size(); ++i) {
      RowPlace& place = places[static_cast<std::size_t>(shard.sidecar.rows[i].listRow)];
      if (place.shard != nullptr)
        throw Refusal(QStringLiteral("row %1 of the list is in both %2 and %3")
                          .arg(shard.sidecar.rows[i].listRow)
                          .arg(Quoted(place.shard->project), Quoted(shard.project)));
      place = {&shard, i};
    }
  }
  // The sum is right and no row came twice by now, so a gap here goes with a row number outside 1
  // to listRows, such as 0.
  for (int r = 1; r <= listRows; ++r)
    if (places[static_cast<std::size_t>(r)].shard == nullptr)
      throw Refusal(QStringLiteral("row %1 of the list is in none of the shards").arg(r));
  return places;
}

// The whole list's rows in its order, each with its cells from its shard.
ResultsTable JoinedTable(const std::vector<Shard>& shards, const std::vector<RowPlace>& places) {
  // Any shard with rows will do as the source of the header and the column count. There is one,
  // because MergeShards refuses an empty list first and PlaceRows has matched the rows held to the
  // list's length.
  const auto holder = std::find_if(shards.begin(), shards.end(),
                                   [](const Shard& shard) { return !shard.sidecar.rows.empty(); });
  const ResultsTable& model = holder->table;
  ResultsTable joined;
  joined.SetColCount(model.ColCount());
  // The unused slot 0 of places makes room for the header row, so the size needs no correction.
  joined.SetRowCount(static_cast<int>(places.size()));
  const auto copyRow = [&joined](const ResultsTable& from, int row, int to) {
    if (from.ColCount() != joined.ColCount())
      throw Refusal(QStringLiteral("the shards' projects have different columns"));
    // Copies the stored form, not the exported text, so the link column keeps its markup.
    for (int c = 0; c < from.ColCount(); ++c) joined.SetCell(c, to, from.StoredCell(c, row));
  };
  copyRow(model, 0, 0);
  // The + 1 steps over the shard's header: if list row 5 has index 1 in its shard, it is read from
  // table row 2 and written to joined row 5.
  for (std::size_t r = 1; r < places.size(); ++r)
    copyRow(places[r].shard->table, static_cast<int>(places[r].index) + 1, static_cast<int>(r));
  return joined;
}

// The joined files go beside the shards, never over one of their files.
void CheckOutputsAreNew(const CheckOptions& options, const std::vector<Shard>& shards) {
  // Gathers each file the shards consist of: project, sidecar and, where recorded, the JSON Lines
  // and changes files.
  std::vector<QString> inputs;
  for (const Shard& shard : shards) {
    inputs.push_back(shard.project);
    inputs.push_back(shard.project + QStringLiteral(".shard"));
    for (const auto& file : {shard.sidecar.jsonl, shard.sidecar.changes})
      if (file) inputs.push_back(BesideProject(shard, *file));
  }
  for (const QString& output :
       {options.mergeOut, options.csvOut, options.htmlOut, options.jsonlOut, options.changesOut}) {
    if (output.isEmpty() || output == QLatin1String("-")) continue;
    // Both sides are made absolute, so a relative and a full path to the same file compare equal.
    const QString written = QFileInfo(output).absoluteFilePath();
    for (const QString& input : inputs)
      if (QFileInfo(input).absoluteFilePath() == written)
        throw Refusal(QStringLiteral("%1 is a shard's file: the joined files go elsewhere")
                          .arg(Quoted(output)));
  }
}

// Whether the joined changes hold one that makes a run's status 3.
bool HoldsWorseChange(std::string_view lines) {
  // Searches the text as ChangesAsJsonLines writes it, without a space after the colon. The same
  // words inside a cell do not match, as their quotes are escaped there.
  for (const Change change : ChangesThatHappen())
    if (IsWorse(change) &&
        lines.find("\"change\":\"" + std::string(ChangeName(change)) + "\"") != std::string::npos)
      return true;
  return false;
}

}  // namespace

int MergeShards(const CheckOptions& options, std::FILE* out, std::FILE* err) {
  const auto report = [err](const QString& message) {
    std::fprintf(err, "corvenna-check: %s\n", message.toUtf8().constData());
  };
  // Pairs of path and content, filled inside the try block and written after it.
  std::vector<std::pair<QString, std::string>> outputs;
  std::vector<Shard> shards;
  bool worse = false;
  try {
    // All shards are read before PlaceRows takes pointers to them, since push_back may move the
    // earlier ones.
    for (const QString& project : options.listFiles) shards.push_back(ReadShard(project));
    CheckShardsFit(shards);
    CheckOutputsAreNew(options, shards);
    // JoinedTable needs at least one shard with rows, so a list without any stops here.
    if (shards.front().sidecar.listRows == 0)
      throw Refusal(QStringLiteral("the shards hold no rows"));
    const std::vector<RowPlace> places = PlaceRows(shards);
    ResultsTable joined = JoinedTable(shards, places);
    // The sort of the end of a run: rows that tie keep the list's order, as in one run.
    const std::vector<int> order = joined.SortTable(2, SortDirection::Descending);
    // The list's row at each final place (from 1).
    const auto listRowAt = [&order](std::size_t place) {
      // An entry of `order` is a data row counted from 0, so 1 is added: with order {2, 0, 1},
      // place 0 holds list row 3. An empty order means the rows kept their places.
      return order.empty() ? place + 1 : static_cast<std::size_t>(order[place]) + 1;
    };

    outputs.emplace_back(options.mergeOut, SaveTableCsv(joined, true));
    if (!options.csvOut.isEmpty())
      outputs.emplace_back(options.csvOut, SaveTableCsv(joined, false));
    if (!options.htmlOut.isEmpty())
      outputs.emplace_back(options.htmlOut, WriteHtmlReport(joined, HtmlReportStyle{}));

    // The shards' JSON lines, in their projects' order; a changes file has lines for the rows
    // the sidecar marks changed.
    std::vector<std::string> held(shards.size());
    // The views in `lines` point into `held`, one string for each shard, sized here once so that
    // no string moves under its views.
    std::vector<std::vector<std::string_view>> lines(shards.size());
    // Loads one kind of file for all shards. A second call overwrites `held` and with it the
    // earlier views, so the first kind must be joined into a string of its own before the next is
    // loaded.
    const auto linesOf = [&](bool changes) {
      for (std::size_t s = 0; s < shards.size(); ++s) {
        const Shard& shard = shards[s];
        lines[s] = LinesOfShardFile(shard, changes ? shard.sidecar.changes : shard.sidecar.jsonl,
                                    changes ? "changes file" : "JSON Lines",
                                    changes ? "--changes" : "--jsonl", held[s]);
        // A changes file has a line for each row marked changed, the JSON Lines file one for each
        // row. A count that differs would pair rows with the wrong lines.
        const auto expected =
            changes ? std::count_if(shard.sidecar.rows.begin(), shard.sidecar.rows.end(),
                                    [](const ShardRow& row) { return row.changed; })
                    : static_cast<std::ptrdiff_t>(shard.sidecar.rows.size());
        if (static_cast<std::ptrdiff_t>(lines[s].size()) != expected)
          throw Refusal(QStringLiteral("the %1 of %2 has %3 lines for its %4 rows")
                            .arg(QLatin1String(changes ? "changes file" : "JSON Lines"),
                                 Quoted(shard.project))
                            .arg(lines[s].size())
                            .arg(expected));
      }
    };
    const auto shardOf = [&shards](const Shard* shard) {
      // The distance from the first element is the shard's index, as a vector keeps its elements
      // side by side.
      return static_cast<std::size_t>(shard - shards.data());
    };
    if (!options.jsonlOut.isEmpty()) {
      linesOf(false);
      std::string joinedLines;
      for (std::size_t place = 0; place < places.size() - 1; ++place) {
        // The line is found by the row's index in its shard but numbered by its final place: if
        // list row 3 sorts to the top, its line comes first and says "1".
        const RowPlace& row = places[listRowAt(place)];
        joinedLines += Renumbered(std::string(lines[shardOf(row.shard)][row.index]), "{\"no\":\"",
                                  static_cast<int>(place) + 1);
      }
      outputs.emplace_back(options.jsonlOut, std::move(joinedLines));
    }
    if (!options.changesOut.isEmpty()) {
      linesOf(true);
      // Each shard's changed rows, counted to find their lines.
      std::vector<std::vector<int>> lineOfRow(shards.size());
      // Maps a shard's row to its line in the changes file: rows marked no, yes, no, yes give -1,
      // 0, -1, 1, where -1 means the row has no line.
      for (std::size_t s = 0; s < shards.size(); ++s) {
        int next = 0;
        for (const ShardRow& row : shards[s].sidecar.rows)
          lineOfRow[s].push_back(row.changed ? next++ : -1);
      }
      std::string joinedLines;
      for (std::size_t place = 0; place < places.size() - 1; ++place) {
        const std::size_t listRow = listRowAt(place);
        const RowPlace& row = places[listRow];
        const std::size_t s = shardOf(row.shard);
        const int line = lineOfRow[s][row.index];
        if (line < 0) continue;
        // "old" numbers the row as the project compared with had it: its place in the list.
        std::string text = Renumbered(std::string(lines[s][static_cast<std::size_t>(line)]),
                                      "\"old\":{\"no\":\"", static_cast<int>(listRow));
        // The two numbers may differ: a row that was seventh in the list and now ranks second has
        // "7" in "old" and "2" in "new".
        joinedLines +=
            Renumbered(std::move(text), "\"new\":{\"no\":\"", static_cast<int>(place) + 1);
      }
      // As a run does: a link lost or turned nofollow makes the status 3.
      worse = HoldsWorseChange(joinedLines);
      outputs.emplace_back(options.changesOut, std::move(joinedLines));
    }
  } catch (const Refusal& refusal) {
    report(QString::fromStdString(refusal.what()) + QStringLiteral("; nothing was written"));
    return 1;
  }

  // From here on files are written. A failed output sets the status to 1, but the remaining ones
  // are still tried.
  int status = 0;
  for (const auto& [path, bytes] : outputs) {
    if (path == QLatin1String("-")) {
      // The flush brings out errors that buffering would hide, such as a full disk behind a
      // redirected output.
      if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
          std::fflush(out) != 0) {
        report(QStringLiteral("cannot write to standard output"));
        status = 1;
      }
    } else if (const QString error = WriteFileBytes(path, bytes); !error.isEmpty()) {
      report(error);
      status = 1;
    }
  }
  if (status == 0 && !options.quiet)
    std::fprintf(err, "corvenna-check: joined %zu shards, %d rows, into \"%s\"\n", shards.size(),
                 shards.front().sidecar.listRows, options.mergeOut.toUtf8().constData());
  // A failed write outranks a worse change: 3 is returned only when all outputs were written.
  // Without --changes no changes are read and `worse` stays false.
  return status == 0 && worse ? 3 : status;
}

}  // namespace corvenna
