#include "cli/CheckOptions.h"

#include <QCommandLineParser>

namespace corvenna {
namespace {

// The options, declared once: the parser reads them and writes their part of the help text.
struct OptionTable {
  QCommandLineOption target{"target", "the page that should be linked to (Your URL)", "URL"};
  QCommandLineOption rerun{"rerun", "check the rows of a saved project again", "PROJECT"};
  QCommandLineOption project{"project", "write the results as a project file", "FILE"};
  QCommandLineOption csv{"csv", "write the results as a CSV export", "FILE"};
  QCommandLineOption html{"html", "write the results as an HTML report", "FILE"};
  QCommandLineOption pageRankHost{
      "pagerank-host", "ask another toolbar service (scheme and host, e.g. http://host)", "HOST"};
  QCommandLineOption jsonl{
      "jsonl", "write every row with its outcome as JSON Lines (- for standard output)", "FILE"};
  QCommandLineOption changes{
      "changes",
      "with --rerun: write what changed since the project's last check as JSON Lines (- for "
      "standard output)",
      "FILE"};
  QCommandLineOption quiet{"quiet", "print nothing on standard error but errors"};
  QCommandLineOption noBackup{
      "no-backup", "checking a project in place, keep no copy of it as PROJECT.previous"};
  QCommandLineOption confirmDelay{
      "confirm-delay",
      "look at a page that dropped its link again after this long before calling the link lost "
      "(default 5)",
      "SECONDS"};
  QCommandLineOption timeout{
      "timeout", "give up on a page that sends nothing for this long (default 30)", "SECONDS"};
  QCommandLineOption jobs{"jobs", "download this many pages at once, 1 to 1000 (default 4)", "N"};
  QCommandLineOption perHost{
      "per-host", "open at most this many connections to one host at once (default 2)", "K"};
  QCommandLineOption resume{
      "resume", "go on from the journal of a run that was cut short, checking only the rest"};
  QCommandLineOption importRanks{
      "import-ranks",
      "import Common Crawl's domain ranks (a ...-domain-ranks.txt.gz file or its http/https "
      "address) as the PageRank used when the toolbar service gives none",
      "FILE|URL"};
  QCommandLineOption keep{"keep",
                          "with --import-ranks: keep the N best-ranked domains (default "
                          "10000000)",
                          "N"};
  QCommandLineOption help{{"h", "help"}, "show this text"};

  void AddTo(QCommandLineParser& parser) const {
    parser.addOptions({target, rerun, project, csv, html, jsonl, changes, quiet, noBackup,
                       confirmDelay, timeout, jobs, perHost, resume, pageRankHost, importRanks,
                       keep, help});
    parser.addPositionalArgument("LIST", "files of backlink pages, one per line", "[LIST ...]");
  }
};

constexpr const char* kUsage =
    "Usage: corvenna-check --target URL [LIST ...]\n"
    "       corvenna-check --rerun PROJECT [--project PROJECT] [--changes FILE|-]\n"
    "       corvenna-check --import-ranks FILE|URL [--keep N]\n"
    "\n"
    "Checks that each backlink page links to URL: downloads every page, finds the link,\n"
    "reports its anchor text, whether it may be followed, and the page's PageRank.\n"
    "Backlink pages are read one per line from the LIST files, or from standard input\n"
    "when none is given; blank lines are skipped. A LIST whose name begins with \"-\"\n"
    "follows \"--\".\n"
    "\n";

constexpr const char* kEpilogue =
    "\n"
    "Without --project, --csv, --html, --jsonl or --changes the CSV export goes to\n"
    "standard output. Progress goes to standard error. Ctrl+C stops starting pages, lets\n"
    "the running ones finish and writes what was checked.\n"
    "Finished rows go to a journal beside the first output file (\"FILE.journal\") as they\n"
    "end; after a run that was cut short, the same command with --resume checks only the\n"
    "rows the journal lacks. A run that checks every row removes its journal.\n"
    "\n"
    "--import-ranks reads the file once and keeps its ranks in the data folder\n"
    "($XDG_DATA_HOME/corvenna, or ~/.local/share/corvenna); every later run, here and in\n"
    "the window, looks pages up there without a network call. A failed import keeps the\n"
    "ranks imported before. Releases: https://commoncrawl.org/web-graphs\n"
    "\n"
    "--rerun compares every row with what the project held: lost (the page no longer links;\n"
    "looked at twice, --confirm-delay apart), now-nofollow, now-follow, anchor-changed,\n"
    "page-down (it linked, and could not be checked now) and found. --changes writes one\n"
    "line for each changed row. --rerun PROJECT --project PROJECT keeps the project as it\n"
    "was in PROJECT.previous (one copy, replaced each time) unless --no-backup is given.\n"
    "\n"
    "Exit status: 0 when the run or the import finished, 1 when a file could not be read or\n"
    "written or the import failed, 2 for a usage error, 3 with --changes when a link was\n"
    "lost or turned nofollow (1 goes before 3).\n"
    "\n"
    "Examples:\n"
    "  corvenna-check --target https://my.site/ links.txt --project links.csv\n"
    "  corvenna-check --rerun links.csv --project links.csv --changes - --quiet\n"
    "  corvenna-check --import-ranks cc-main-2025-sep-oct-nov-domain-ranks.txt.gz\n";

}  // namespace

QString CheckUsage() {
  QCommandLineParser parser;
  OptionTable().AddTo(parser);
  // The parser's own usage line names the program by its path; ours says what to give.
  const QString generated = parser.helpText();
  const qsizetype options = generated.indexOf(QLatin1String("Options:"));
  return QString::fromLatin1(kUsage) + generated.mid(std::max<qsizetype>(options, 0)) +
         QString::fromLatin1(kEpilogue);
}

ParsedOptions ParseCheckOptions(const QStringList& arguments) {
  ParsedOptions parsed;
  const auto fail = [&parsed](const QString& error) {
    parsed.error = error;
    return parsed;
  };
  QCommandLineParser parser;
  const OptionTable table;
  table.AddTo(parser);
  if (!parser.parse(arguments)) return fail(parser.errorText());

  CheckOptions options;
  options.help = parser.isSet(table.help);
  options.target = parser.value(table.target);
  options.rerunProject = parser.value(table.rerun);
  options.projectOut = parser.value(table.project);
  options.csvOut = parser.value(table.csv);
  options.htmlOut = parser.value(table.html);
  options.jsonlOut = parser.value(table.jsonl);
  options.changesOut = parser.value(table.changes);
  options.quiet = parser.isSet(table.quiet);
  options.noBackup = parser.isSet(table.noBackup);
  options.pageRankHost = parser.value(table.pageRankHost);
  options.importRanks = parser.value(table.importRanks);
  options.listFiles = parser.positionalArguments();
  if (options.help) {
    parsed.options = options;
    return parsed;
  }
  if (parser.isSet(table.timeout)) {
    bool number = false;
    options.timeoutSeconds = parser.value(table.timeout).toInt(&number);
    if (!number || options.timeoutSeconds < 1 || options.timeoutSeconds > 3600)
      return fail(QStringLiteral("--timeout takes a number of seconds from 1 to 3600"));
  }
  const auto number = [&](const QCommandLineOption& option, int low, int high, int& value) {
    if (!parser.isSet(option)) return true;
    bool ok = false;
    value = parser.value(option).toInt(&ok);
    return ok && value >= low && value <= high;
  };
  if (parser.isSet(table.confirmDelay)) {
    bool ok = false;
    const double seconds = parser.value(table.confirmDelay).toDouble(&ok);
    if (!ok || !(seconds >= 0 && seconds <= 600))
      return fail(QStringLiteral("--confirm-delay takes a number of seconds from 0 to 600"));
    options.confirmDelayMs = static_cast<int>(seconds * 1000 + 0.5);
  }
  if (!number(table.jobs, 1, 1000, options.jobs))
    return fail(QStringLiteral("--jobs takes a number from 1 to 1000"));
  if (!number(table.perHost, 1, 100, options.perHost))
    return fail(QStringLiteral("--per-host takes a number from 1 to 100"));
  options.resume = parser.isSet(table.resume);
  const bool targetGiven = parser.isSet(table.target);
  if (parser.isSet(table.keep)) {
    if (!parser.isSet(table.importRanks))
      return fail(QStringLiteral("--keep goes with --import-ranks"));
    bool whole = false;
    options.keep = parser.value(table.keep).trimmed().toULongLong(&whole);
    if (!whole || options.keep == 0)
      return fail(QStringLiteral("--keep needs a whole number from 1 up"));
  }
  if (parser.isSet(table.importRanks)) {
    if (options.importRanks.trimmed().isEmpty())
      return fail(QStringLiteral("--import-ranks needs a file or an address"));
    if (targetGiven || parser.isSet(table.rerun) || !options.listFiles.isEmpty() ||
        !options.projectOut.isEmpty() || !options.csvOut.isEmpty() || !options.htmlOut.isEmpty() ||
        !options.jsonlOut.isEmpty() || !options.changesOut.isEmpty())
      return fail(
          QStringLiteral("--import-ranks is a run of its own: no --target, --rerun, lists "
                         "or outputs"));
    parsed.options = options;
    return parsed;
  }
  if (targetGiven == parser.isSet(table.rerun))
    return fail(QStringLiteral("give either --target URL or --rerun PROJECT"));
  if (targetGiven && options.target.trimmed().isEmpty())
    return fail(QStringLiteral("--target needs a URL"));
  if (!targetGiven && !options.listFiles.isEmpty())
    return fail(QStringLiteral("--rerun takes no backlink lists"));
  if (targetGiven && parser.isSet(table.changes))
    return fail(
        QStringLiteral("--changes goes with --rerun: new rows have nothing to compare with"));
  if (parser.isSet(table.changes) && options.changesOut.isEmpty())
    return fail(QStringLiteral("--changes needs a file, or - for standard output"));
  parsed.options = options;
  return parsed;
}

}  // namespace corvenna
