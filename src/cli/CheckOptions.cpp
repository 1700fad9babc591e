/*
 * Turns the command line into a checked set of options, or into one error message, and builds the
 * help text. A single option table feeds both jobs, so the parser and the help text work from the
 * same names. Parsing copies the raw values first, answers a help request, checks numeric ranges,
 * and then goes through the runs that stand alone (rank import, history, merge), which return
 * early, before the rules for sharded and ordinary checks. The process environment is read only to
 * find the shard index for auto/N. No state is shared between calls, as each builds its own parser
 * and table.
 */
#include "cli/CheckOptions.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace corvenna {
namespace {

// The options, declared once: the parser reads them and writes their part of the help text.
struct OptionTable {
  // An option built with a value name takes a value; one without is a plain switch. No default
  // value is handed to the parser, so an absent option reads as an empty string, and the defaults
  // named in these texts are words only. Changing a default elsewhere means changing its text here
  // too.
  QCommandLineOption target{"target", "the page that should be linked to (Your URL)", "URL"};
  QCommandLineOption rerun{"rerun", "check the rows of a saved project again", "PROJECT"};
  QCommandLineOption project{"project", "write the results as a project file", "FILE"};
  QCommandLineOption csv{"csv", "write the results as a CSV export", "FILE"};
  QCommandLineOption html{"html", "write the results as an HTML report", "FILE"};
  QCommandLineOption xlsx{
      "xlsx", "write the results as an Excel workbook, with each row's outcome on a second sheet",
      "FILE"};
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
  QCommandLineOption retryDelays{
      "retry-delays",
      "try a failed download again after each of these waits, in seconds or with ms (default "
      "1,4: two more tries, 1 s and 4 s apart)",
      "S,S..."};
  // The bounds in this text are written again in the range check and in its error message, so the
  // three have to change together.
  QCommandLineOption jobs{"jobs", "download this many pages at once, 1 to 1000 (default 4)", "N"};
  QCommandLineOption perHost{
      "per-host", "open at most this many connections to one host at once (default 2)", "K"};
  QCommandLineOption robotsTxt{
      "robots-txt",
      "read each host's robots.txt once and call a page it disallows to Googlebot not indexable"};
  QCommandLineOption match{
      "match",
      "how a link must match Your URL: prefix (begins with it, the default), exact (the same "
      "page), host (any page on its host) or domain (any page of its registrable domain)",
      "MODE"};
  QCommandLineOption render{
      "render",
      "look again with headless Chromium at a page that has scripts and holds no link: a link "
      "its scripts add counts as linked"};
  QCommandLineOption renderTime{
      "render-time",
      "with --render: give a page's scripts this long before its links are read (default 5)",
      "SECONDS"};
  QCommandLineOption renderStartTime{
      "render-start-time",
      "with --render: give the browser this long to start and answer before its look fails "
      "(default 20)",
      "SECONDS"};
  QCommandLineOption renderBrowser{
      "render-browser", "with --render: run this browser program (default chromium on PATH)",
      "PATH"};
  QCommandLineOption renderWithoutSandbox{
      "render-without-sandbox",
      "with --render: run the browser without its sandbox, which cannot run as root"};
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
  QCommandLineOption shard{"shard",
                           "check only shard K of N (K from 0; auto takes it from the job "
                           "runner): the rows whose registrable domain hashes to K",
                           "K/N|auto/N"};
  QCommandLineOption merge{
      "merge", "join the projects of the shards of one list (the LIST arguments) into PROJECT",
      "PROJECT"};
  QCommandLineOption history{
      "history",
      "print the link history's runs and latest events as JSON Lines, of one target when a "
      "TARGET is given"};
  QCommandLineOption noHistory{"no-history", "check without reading or writing the link history"};
  // Declared like the others and not through Qt's built-in help option, so that the caller gets a
  // flag back and decides itself where to print the text.
  QCommandLineOption help{{"h", "help"}, "show this text"};

  // Registers the whole table with one parser. A field added above also has to be listed here:
  // otherwise the parser refuses it as unknown and the help text lacks it. The order of this list
  // is the order of the options in the help.
  void AddTo(QCommandLineParser& parser) const {
    parser.addOptions(
        {target,       rerun,        project,         csv,           html,
         xlsx,         jsonl,        changes,         quiet,         noBackup,
         confirmDelay, timeout,      retryDelays,     jobs,          perHost,
         resume,       pageRankHost, importRanks,     keep,          shard,
         merge,        history,      noHistory,       robotsTxt,     match,
         render,       renderTime,   renderStartTime, renderBrowser, renderWithoutSandbox,
         help});
    // Serves the help text only. The parser neither demands nor limits positional arguments, so
    // the rules on how many a run may have are checked in ParseCheckOptions.
    parser.addPositionalArgument(
        "LIST", "files of backlink pages, one per line, or backlink exports", "[LIST ...]");
  }
};

// Stands before the generated option list. It is converted with fromLatin1, as is the epilogue, so
// both must stay plain ASCII: a UTF-8 character would come out as several wrong ones.
constexpr const char* kUsage =
    "Usage: corvenna-check [--target URL] [LIST ...]\n"
    "       corvenna-check --rerun PROJECT [--project PROJECT] [--changes FILE|-]\n"
    "       corvenna-check --import-ranks FILE|URL [--keep N]\n"
    "       corvenna-check --merge PROJECT SHARD_PROJECT ... [--jsonl FILE] [--changes FILE]\n"
    "       corvenna-check --history [TARGET]\n"
    "\n"
    "Checks that each backlink page links to URL: downloads every page, finds the link,\n"
    "reports its anchor text, whether it may be followed, and the page's PageRank.\n"
    "Backlink pages are read one per line from the LIST files, or from standard input\n"
    "when none is given; blank lines are skipped. A LIST whose name begins with \"-\"\n"
    "follows \"--\".\n"
    "A LIST may also be a backlinks export of Google Search Console, Ahrefs, Semrush or\n"
    "Majestic, read by its header row: each link is checked against its own target (or\n"
    "URL when --target is given), and the first check compares with what the export says\n"
    "of the link, as --rerun does with a project. A file whose header is unknown is read\n"
    "by its first column when that holds an address on every row.\n"
    "\n";

// Follows the generated option list. The variables it names for auto/N repeat the kSources table
// in ParseShard, and the two have to agree.
constexpr const char* kEpilogue =
    "\n"
    "Without --project, --csv, --html, --jsonl or --changes the CSV export goes to\n"
    "standard output. Progress goes to standard error. Ctrl+C stops starting pages, lets\n"
    "the running ones finish and writes what was checked.\n"
    "Finished rows go to a journal beside the first output file (\"FILE.journal\") as they\n"
    "end; after a run that was cut short, the same command with --resume checks only the\n"
    "rows the journal lacks. A run removes its journal once every row is checked and every\n"
    "output written, and holds FILE.lock meanwhile: a second run on the same files stops.\n"
    "\n"
    "--render looks again at each page that was read, holds no link and has a <script>:\n"
    "headless Chromium (apt install chromium) loads it with its scripts on, gives them\n"
    "--render-time, and the same analysis reads its DOM. Such a look costs about the\n"
    "render time per page (less when the link shows up sooner), two browsers at most at\n"
    "once, each within --per-host. Each browser gets a fresh profile that is removed\n"
    "afterwards, may not download files, open windows or read file: addresses, and is\n"
    "killed at its bound; a failed look leaves the row's first verdict, with the reason as\n"
    "render_failed in --jsonl. Chromium's sandbox cannot run as root: there --render\n"
    "needs --render-without-sandbox.\n"
    "\n"
    "--import-ranks reads the file once and keeps its ranks in the data folder\n"
    "($XDG_DATA_HOME/corvenna, or ~/.local/share/corvenna); every later run, here and in\n"
    "the window, looks pages up there without a network call. A failed import keeps the\n"
    "ranks imported before. Releases: https://commoncrawl.org/web-graphs\n"
    "\n"
    "--rerun compares every row with what the project held: lost (the page no longer links;\n"
    "looked at twice, --confirm-delay apart), now-nofollow, now-follow, anchor-changed,\n"
    "page-down (it linked, and could not be checked now), found, and from the link history\n"
    "now-noindex and now-indexable. --changes writes one\n"
    "line for each changed row. --rerun PROJECT --project PROJECT keeps the project as it\n"
    "was in PROJECT.previous (one copy, replaced each time) unless --no-backup is given.\n"
    "\n"
    "Every run keeps each link's history in $XDG_DATA_HOME/corvenna/history.sqlite (or\n"
    "~/.local/share/corvenna): when it was first seen linked, last seen linked and lost,\n"
    "and each change of its state. --rerun compares a row with the link's state the last\n"
    "time its page was read, so a link that went missing while its page was down is still\n"
    "reported lost; --jsonl and --changes give first_seen, last_seen and lost_at. A store\n"
    "that cannot be read is kept aside as history.sqlite.damaged-TIME and a new one begins;\n"
    "the run goes on either way.\n"
    "\n"
    "--shard K/N checks the rows of one of N machines: every page of a registrable domain\n"
    "goes to the same one, so --per-host holds across them all. auto/N takes K from\n"
    "JOB_COMPLETION_INDEX (Kubernetes), SLURM_ARRAY_TASK_ID minus SLURM_ARRAY_TASK_MIN\n"
    "(Slurm) or PARALLEL_SEQ minus 1 (GNU parallel). A shard writes \"PROJECT.shard\" beside\n"
    "its project; --merge joins the shards' projects, and with --jsonl and --changes their\n"
    "JSON Lines, into the files one run over the whole list writes.\n"
    "\n"
    "Exit status: 0 when the run, the import or the merge finished, 1 when a file could not\n"
    "be read or written, the import failed or the merge refused the shards, 2 for a usage\n"
    "error, 3 with --changes when a link was lost or its page turned nofollow or noindex\n"
    "(1 goes before 3),\n"
    "4 when a signal stopped the run and the outputs hold the rows checked until then.\n"
    "Another run writing the same files, or a final write that failed, gives 1; after the\n"
    "latter, --resume writes the outputs from the journal without checking again.\n"
    "\n"
    "Examples:\n"
    "  corvenna-check --target https://my.site/ links.txt --project links.csv\n"
    "  corvenna-check --rerun links.csv --project links.csv --changes - --quiet\n"
    "  corvenna-check --import-ranks cc-main-2025-sep-oct-nov-domain-ranks.txt.gz\n";

// K/N, or auto/N with K from the first of the job runners' variables that is set.
std::optional<ShardChoice> ParseShard(const QString& text, const QProcessEnvironment& environment,
                                      QString& error) {
  // Reads a whole number without a sign. toInt alone would accept "+3" and "-1", hence the two
  // prefix tests; a number too large for an int fails in toInt. The output is overwritten even on
  // failure, so it means something only when the result is true.
  const auto whole = [](const QString& number, int& value) {
    bool ok = false;
    value = number.toInt(&ok);
    return ok && !number.startsWith(QLatin1Char('+')) && !number.startsWith(QLatin1Char('-'));
  };
  ShardChoice choice;
  const qsizetype slash = text.indexOf(QLatin1Char('/'));
  // With no slash the position is -1 and this holds no usable index. The condition below tests the
  // position first and stops there, so the value is not looked at.
  const QString index = text.left(slash);
  // "2/8" gives count 8 and index 2; "auto/8" gives count 8 and leaves the index to the
  // environment. In "1/2/3" the text after the first slash is "2/3", which is no number, so it is
  // refused. Whether K is below N is tested at the end for the K/N form and after the subtraction
  // for auto.
  if (slash < 0 || !whole(text.mid(slash + 1), choice.count) || choice.count < 1 ||
      choice.count > 1000000 || (index != QLatin1String("auto") && !whole(index, choice.index))) {
    error = QStringLiteral("--shard takes K/N (N from 1 to 1000000, K from 0 to N-1) or auto/N");
    return std::nullopt;
  }
  if (index == QLatin1String("auto")) {
    // Describes one job runner: the variable with this job's index and where its numbering starts,
    // either in a second variable or as a fixed number.
    struct Source {
      const char* variable;
      const char* first;  // the variable holding the first index, when not fixed
      int fixedFirst;
    };
    // Order is priority: when several are set, the earliest entry wins. The last column brings
    // each numbering down to shards from 0, and for Slurm it is the fallback when the minimum is
    // not set.
    constexpr Source kSources[] = {{"JOB_COMPLETION_INDEX", nullptr, 0},
                                   {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", 0},
                                   {"PARALLEL_SEQ", nullptr, 1}};
    const Source* used = nullptr;
    // A variable that is set but empty still counts as found. It then fails as not a whole number,
    // and later entries are not tried in its place.
    for (const Source& source : kSources)
      if (environment.contains(QLatin1String(source.variable))) {
        used = &source;
        break;
      }
    if (used == nullptr) {
      error = QStringLiteral(
          "--shard auto/N takes its index from JOB_COMPLETION_INDEX, SLURM_ARRAY_TASK_ID or "
          "PARALLEL_SEQ, and none of them is set");
      return std::nullopt;
    }
    const QString value = environment.value(QLatin1String(used->variable)).trimmed();
    int first = used->fixedFirst;
    // Stays empty for runners with a fixed start, and also when the second variable is unset or
    // blank. In both cases the fixed first index is kept.
    const QString firstValue =
        used->first ? environment.value(QLatin1String(used->first)).trimmed() : QString();
    const auto notWhole = [&error](const char* variable, const QString& shown) {
      // Both texts go into one arg call, which fills the places in a single pass. With two chained
      // calls, a "%2" inside the variable's value would be taken for a place to fill.
      error = QStringLiteral("--shard auto: %1 is \"%2\", not a whole number")
                  .arg(QLatin1String(variable), shown);
      return std::nullopt;
    };
    if (!whole(value, choice.index)) return notWhole(used->variable, value);
    if (!firstValue.isEmpty() && !whole(firstValue, first))
      return notWhole(used->first, firstValue);
    // SLURM_ARRAY_TASK_ID 7 with SLURM_ARRAY_TASK_MIN 5 gives shard 2, and PARALLEL_SEQ 1 gives
    // shard 0. Neither operand can be negative here, so the subtraction cannot overflow, but its
    // result can fall below 0, which the next test catches.
    choice.index -= first;
    if (choice.index < 0 || choice.index >= choice.count) {
      // PARALLEL_SEQ 9 with auto/8 arrives here as shard 8, while the last one is 7. The message
      // shows the variable's own value beside the computed shard so that the shift between them
      // can be seen.
      error =
          QStringLiteral("--shard auto/%1: %2 is %3, which makes shard %4; shards go from 0 to %5")
              .arg(choice.count)
              .arg(QLatin1String(used->variable), value)
              .arg(choice.index)
              .arg(choice.count - 1);
      return std::nullopt;
    }
    return choice;
  }
  // Reached by the K/N form only. K counts from 0, so 3/3 is refused and 2/3 is the last shard of
  // three.
  if (choice.index >= choice.count) {
    error = QStringLiteral("--shard K/N: K goes from 0 to N-1");
    return std::nullopt;
  }
  return choice;
}

// "1,4", "0.05,0.2" or "50ms,200ms": one to ten waits of 0 to 600 seconds each; nothing when the
// text is not such a list.
std::optional<std::vector<std::chrono::milliseconds>> ParseRetryDelays(const QString& text) {
  // Empty parts are kept, so an empty text yields one empty item and "1,,4" has one in the middle.
  // Each fails the number conversion below, which refuses the whole list; the result therefore
  // never holds an empty vector.
  const QStringList items = text.split(QLatin1Char(','));
  if (items.size() > 10) return std::nullopt;
  std::vector<std::chrono::milliseconds> delays;
  for (QString item : items) {
    item = item.trimmed();
    double perSecond = 1;
    // "ms" has to be tested before "s", because "50ms" ends with both. Tested the other way round,
    // only the "s" would be cut and "50m" would fail as a number.
    if (item.endsWith(QLatin1String("ms"))) {
      perSecond = 1000;
      item.chop(2);
    } else if (item.endsWith(QLatin1Char('s'))) {
      item.chop(1);
    }
    bool ok = false;
    // Brings both units to seconds, so that one range check serves them: "50ms" becomes 50 / 1000
    // = 0.05. A bare number counts as seconds.
    const double seconds = item.toDouble(&ok) / perSecond;
    if (!ok || !(seconds >= 0 && seconds <= 600)) return std::nullopt;
    // The cast cuts off the fraction, so adding 0.5 rounds to the nearest millisecond: 0.05 s
    // gives 50.5 and then 50, and 0.0015 s gives 2. The bound above keeps the product at 600000 or
    // less.
    delays.emplace_back(static_cast<std::chrono::milliseconds::rep>(seconds * 1000 + 0.5));
  }
  return delays;
}

}  // namespace

// Joins the usage text, the option list generated by Qt and the epilogue. The list comes from the
// same table that parsing uses, so a new option appears here without further work.
QString CheckUsage() {
  QCommandLineParser parser;
  OptionTable().AddTo(parser);
  // The parser's own usage line names the program by its path; ours says what to give.
  const QString generated = parser.helpText();
  // The search is case-sensitive, so it passes over the "[options]" in Qt's usage line and finds
  // the heading. Should the heading be missing, for instance because Qt's texts are translated,
  // the position is -1; it is raised to 0 below and the whole generated text is kept.
  const qsizetype options = generated.indexOf(QLatin1String("Options:"));
  return QString::fromLatin1(kUsage) + generated.mid(std::max<qsizetype>(options, 0)) +
         QString::fromLatin1(kEpilogue);
}

// Expects the program's name as the first argument, as QCommandLineParser does. The result carries
// either an error or the options: the options are stored only at the successful returns, so values
// half filled in before a failure do not reach the caller.
ParsedOptions ParseCheckOptions(const QStringList& arguments,
                                const QProcessEnvironment& environment) {
  ParsedOptions parsed;
  const auto fail = [&parsed](const QString& error) {
    parsed.error = error;
    return parsed;
  };
  QCommandLineParser parser;
  const OptionTable table;
  table.AddTo(parser);
  // Uses parse and not process: process would print the error and end the program itself, while
  // this hands the text back to the caller.
  if (!parser.parse(arguments)) return fail(parser.errorText());

  // Copies the values without judging them. An empty string can mean that an option was absent or
  // was given as empty; where the difference matters, the checks below ask isSet instead.
  CheckOptions options;
  options.help = parser.isSet(table.help);
  options.target = parser.value(table.target);
  options.rerunProject = parser.value(table.rerun);
  options.projectOut = parser.value(table.project);
  options.csvOut = parser.value(table.csv);
  options.htmlOut = parser.value(table.html);
  options.xlsxOut = parser.value(table.xlsx);
  options.jsonlOut = parser.value(table.jsonl);
  options.changesOut = parser.value(table.changes);
  options.quiet = parser.isSet(table.quiet);
  options.noBackup = parser.isSet(table.noBackup);
  options.pageRankHost = parser.value(table.pageRankHost);
  options.importRanks = parser.value(table.importRanks);
  options.mergeOut = parser.value(table.merge);
  options.listFiles = parser.positionalArguments();
  options.noHistory = parser.isSet(table.noHistory);
  // Comes before the range checks, so that --help together with, say, --jobs 0 still shows the
  // help. An unknown option has already failed in the parser by then.
  if (options.help) {
    parsed.options = options;
    return parsed;
  }
  if (parser.isSet(table.timeout)) {
    // Takes whole seconds only, unlike the other times: "2.5" fails in toInt. Without the option,
    // the value that CheckOptions starts with stays.
    bool number = false;
    options.timeoutSeconds = parser.value(table.timeout).toInt(&number);
    if (!number || options.timeoutSeconds < 1 || options.timeoutSeconds > 3600)
      return fail(QStringLiteral("--timeout takes a number of seconds from 1 to 3600"));
  }
  // Gives true for an absent option and leaves the value alone, so its default stays. A refused
  // number may already have been written to the value, so a caller has to stop on false, as those
  // below do.
  const auto number = [&](const QCommandLineOption& option, int low, int high, int& value) {
    if (!parser.isSet(option)) return true;
    bool ok = false;
    value = parser.value(option).toInt(&ok);
    return ok && value >= low && value <= high;
  };
  // A time given in seconds, fractions allowed, kept in milliseconds; true when it is not given.
  const auto milliseconds = [&](const QCommandLineOption& option, double low, double high,
                                int& value) {
    if (!parser.isSet(option)) return true;
    bool ok = false;
    const double seconds = parser.value(option).toDouble(&ok);
    // The same negated range as for the retry delays, refusing "nan" as well. The value is written
    // only once it has passed.
    if (!ok || !(seconds >= low && seconds <= high)) return false;
    // Rounds to the nearest millisecond: 0.1 s gives 100.5 and is cut to 100. The largest bound
    // used here is 600 s, so the result fits an int with ease.
    value = static_cast<int>(seconds * 1000 + 0.5);
    return true;
  };
  if (!milliseconds(table.confirmDelay, 0, 600, options.confirmDelayMs))
    return fail(QStringLiteral("--confirm-delay takes a number of seconds from 0 to 600"));
  if (parser.isSet(table.retryDelays)) {
    // The field stays without a value unless the option is given. Inside this branch, no value can
    // only mean that the text was malformed.
    options.retryDelays = ParseRetryDelays(parser.value(table.retryDelays));
    if (!options.retryDelays)
      return fail(QStringLiteral(
          "--retry-delays takes one to ten waits from 0 to 600 seconds, e.g. 1,4 or 50ms,200ms"));
  }
  if (!number(table.jobs, 1, 1000, options.jobs))
    return fail(QStringLiteral("--jobs takes a number from 1 to 1000"));
  if (!number(table.perHost, 1, 100, options.perHost))
    return fail(QStringLiteral("--per-host takes a number from 1 to 100"));
  options.render = parser.isSet(table.render);
  options.renderBrowser = parser.value(table.renderBrowser);
  options.renderWithoutSandbox = parser.isSet(table.renderWithoutSandbox);
  if (!milliseconds(table.renderTime, 0.1, 300, options.renderTimeMs))
    return fail(QStringLiteral("--render-time takes a number of seconds from 0.1 to 300"));
  if (!milliseconds(table.renderStartTime, 1, 600, options.renderStartTimeMs))
    return fail(QStringLiteral("--render-start-time takes a number of seconds from 1 to 600"));
  // These settings have no effect without --render, so giving one alone is an error rather than
  // being dropped silently. The ranges were tested just before, so a bad time is reported first.
  if (!options.render && (parser.isSet(table.renderTime) || parser.isSet(table.renderStartTime) ||
                          parser.isSet(table.renderBrowser) || options.renderWithoutSandbox))
    return fail(
        QStringLiteral("--render-time, --render-start-time, --render-browser and "
                       "--render-without-sandbox go with --render"));
  options.resume = parser.isSet(table.resume);
  options.robotsTxt = parser.isSet(table.robotsTxt);
  if (parser.isSet(table.match)) {
    const std::optional<LinkMatch> mode =
        LinkMatchFromName(parser.value(table.match).toStdString());
    if (!mode) return fail(QStringLiteral("--match takes prefix, exact, host or domain"));
    options.linkMatch = *mode;
  }
  // Asks whether the option was there, not whether it has text, so that an empty --target still
  // conflicts with the other runs and gets its own message further down.
  const bool targetGiven = parser.isSet(table.target);
  if (parser.isSet(table.keep)) {
    if (!parser.isSet(table.importRanks))
      return fail(QStringLiteral("--keep goes with --import-ranks"));
    bool whole = false;
    // A failed conversion and a literal 0 are both refused, so a rank import is not started with
    // nothing to keep.
    options.keep = parser.value(table.keep).trimmed().toULongLong(&whole);
    if (!whole || options.keep == 0)
      return fail(QStringLiteral("--keep needs a whole number from 1 up"));
  }
  // The first of the runs that stand alone. Each returns at its end, so the checks after it do not
  // apply to it, and options that do not fit have to be refused inside its own block. A new output
  // option needs adding to the lists here and under --history.
  if (parser.isSet(table.importRanks)) {
    if (options.importRanks.trimmed().isEmpty())
      return fail(QStringLiteral("--import-ranks needs a file or an address"));
    if (targetGiven || parser.isSet(table.rerun) || !options.listFiles.isEmpty() ||
        !options.projectOut.isEmpty() || !options.csvOut.isEmpty() || !options.htmlOut.isEmpty() ||
        !options.jsonlOut.isEmpty() || !options.changesOut.isEmpty() ||
        !options.xlsxOut.isEmpty() || parser.isSet(table.shard) || parser.isSet(table.merge))
      return fail(
          QStringLiteral("--import-ranks is a run of its own: no --target, --rerun, lists, "
                         "outputs, --shard or --merge"));
    parsed.options = options;
    return parsed;
  }
  if (parser.isSet(table.history)) {
    if (options.listFiles.size() > 1 || targetGiven || parser.isSet(table.rerun) ||
        !options.projectOut.isEmpty() || !options.csvOut.isEmpty() || !options.htmlOut.isEmpty() ||
        !options.jsonlOut.isEmpty() || !options.changesOut.isEmpty() ||
        !options.xlsxOut.isEmpty() || parser.isSet(table.shard) || parser.isSet(table.merge) ||
        options.noHistory || options.resume)
      return fail(
          QStringLiteral("--history is a run of its own: at most one TARGET, nothing else"));
    options.showHistory = true;
    // The one positional argument is a target here and not a file. value(0) gives an empty string
    // when there is none, and the list is then cleared so that the target is not also taken for a
    // backlink list.
    options.historyTarget = options.listFiles.value(0);
    options.listFiles.clear();
    parsed.options = options;
    return parsed;
  }
  if (parser.isSet(table.merge)) {
    // The joined project has to be a named file; "-" is refused, so it cannot go to standard
    // output. The positional arguments stay in listFiles, where they are the shards' projects.
    if (options.mergeOut.isEmpty() || options.mergeOut == QLatin1String("-"))
      return fail(QStringLiteral("--merge needs the file to write the joined project to"));
    if (options.listFiles.isEmpty())
      return fail(QStringLiteral("--merge needs the shards' projects to join"));
    if (targetGiven || parser.isSet(table.rerun) || parser.isSet(table.shard) ||
        parser.isSet(table.project) || options.resume)
      return fail(
          QStringLiteral("--merge is a run of its own: no --target, --rerun, --shard, --project "
                         "or --resume"));
    parsed.options = options;
    return parsed;
  }
  if (parser.isSet(table.shard)) {
    QString error;
    // ParseShard fills in the error exactly when it returns no choice, so the text can be passed
    // on as it is.
    options.shard = ParseShard(parser.value(table.shard).trimmed(), environment, error);
    if (!options.shard) return fail(error);
    // Other outputs do not replace the project: even with --jsonl given, a shard without a named
    // project file is refused.
    if (options.projectOut.isEmpty() || options.projectOut == QLatin1String("-"))
      return fail(QStringLiteral(
          "--shard needs --project FILE: the shard's project and the \"FILE.shard\" beside it "
          "are what --merge joins"));
    // A shard's project holds a part of the rows: written over the whole project, it would lose
    // the rest.
    if (!options.rerunProject.isEmpty() && QFileInfo(options.rerunProject).absoluteFilePath() ==
                                               QFileInfo(options.projectOut).absoluteFilePath())
      return fail(QStringLiteral(
          "--shard checks a part of the project: --project must name another file than --rerun"));
  }
  // Bare, the command would wait for a list typed in: it says how to use it instead.
  if (arguments.size() <= 1) return fail(QStringLiteral("give --target URL or --rerun PROJECT"));
  // From here on only ordinary and sharded checks remain. A target and a project to check again
  // are two different sources of rows, so just one may be given.
  if (targetGiven && parser.isSet(table.rerun))
    return fail(QStringLiteral("give either --target URL or --rerun PROJECT"));
  if (targetGiven && options.target.trimmed().isEmpty())
    return fail(QStringLiteral("--target needs a URL"));
  if (parser.isSet(table.rerun) && !options.listFiles.isEmpty())
    return fail(QStringLiteral("--rerun takes no backlink lists"));
  // An empty value would look the same as an absent option to later code, and the changes would be
  // left out without a word.
  if (parser.isSet(table.changes) && options.changesOut.isEmpty())
    return fail(QStringLiteral("--changes needs a file, or - for standard output"));
  // A list without --target passes, because a backlink export can bring a target for each link.
  // Whether the files really do so cannot be told here, as nothing is opened while parsing.
  parsed.options = options;
  return parsed;
}

}  // namespace corvenna
