/*
 * Fills the table from backlink lists before a run. Each list is read whole, parsed by
 * ReadBacklinkList and added by AddListRows, which also gathers the claims. The first list that
 * fails ends the reading with its exit status, and the check for --changes waits until all lists
 * are in, because any of them may bring claims.
 */
#include "cli/ListInput.h"

#include <exception>
#include <string>

#include "core/formats/BacklinkExport.h"
#include "core/text/TextHelpers.h"
#include "engine/ByteText.h"
#include "engine/FileStore.h"

namespace corvenna {
namespace {

std::string ReadStream(std::FILE* in) {
  std::string bytes;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
  return bytes;
}

}  // namespace

int ReadBacklinkLists(const CheckOptions& options, std::FILE* in, std::FILE* err,
                      ResultsTable& table, LinkClaims& claims) {
  const auto report = [err](const std::string& name, const std::string& message) {
    std::fprintf(err, "corvenna-check: %s: %s\n", name.c_str(), message.c_str());
  };
  const std::string target = ToBytes(options.target);
  QStringList names = options.listFiles;
  // A placeholder that makes the loop run once for standard input; its text is not used as a file
  // name.
  if (names.isEmpty()) names << QStringLiteral("-");
  for (const QString& name : names) {
    const std::string shownName = name == QLatin1String("-") && options.listFiles.isEmpty()
                                      ? std::string("standard input")
                                      : ToBytes(name);
    BacklinkList list;
    try {
      // Decided by whether the user named files, not by the name, so a "-" typed as a LIST goes to
      // ReadFileBytes.
      list = ReadBacklinkList(options.listFiles.isEmpty() ? ReadStream(in)
                                                          : ReadFileBytes(name, PipeReading::Read));
    } catch (const std::exception& error) {
      std::fprintf(err, "corvenna-check: %s\n", error.what());
      return 1;
    }
    if (list.kind == BacklinkList::Kind::Refused) {
      report(shownName, list.note);
      return 2;
    }
    // False when links are left without a target: a plain list has none of its own, and an export
    // may lack some.
    if (!AddListRows(table, target, list, claims)) {
      report(shownName, list.kind == BacklinkList::Kind::Plain
                            ? "a plain list needs --target URL"
                            : "the list names no target for some of its links; give --target URL");
      return 2;
    }
    // A file read by a guess is told even to a quiet run: its header was not understood.
    if (list.kind == BacklinkList::Kind::FirstColumn || (!list.note.empty() && !options.quiet))
      report(shownName, list.note);
  }
  if (!options.changesOut.isEmpty() && claims.empty()) {
    std::fprintf(err,
                 "corvenna-check: --changes goes with --rerun or a backlink export: new rows "
                 "have nothing to compare with\n");
    return 2;
  }
  return 0;
}

}  // namespace corvenna
