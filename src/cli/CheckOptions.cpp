#include "cli/CheckOptions.h"

namespace corvenna {

QString CheckUsage() {
  return QStringLiteral(
      "Usage: corvenna-check --target URL [LIST ...]\n"
      "       corvenna-check --rerun PROJECT\n"
      "\n"
      "Checks that each backlink page links to URL: downloads every page, finds the link,\n"
      "reports its anchor text, whether it may be followed, and the page's PageRank.\n"
      "Backlink pages are read one per line from the LIST files, or from standard input\n"
      "when none is given; blank lines are skipped.\n"
      "\n"
      "Options:\n"
      "  --target URL          the page that should be linked to (Your URL)\n"
      "  --rerun PROJECT       check the rows of a saved project again\n"
      "  --project FILE        write the results as a project file\n"
      "  --csv FILE            write the results as a CSV export\n"
      "  --html FILE           write the results as an HTML report\n"
      "  --pagerank-host HOST  ask another toolbar service (scheme and host, e.g. http://host)\n"
      "  --help                show this text\n"
      "\n"
      "Without --project, --csv or --html the CSV export goes to standard output.\n"
      "Progress goes to standard error. Ctrl+C stops starting pages, lets the running ones\n"
      "finish and writes what was checked.\n"
      "\n"
      "Exit status: 0 when the run finished, 1 when a file could not be read or written,\n"
      "2 for a usage error.\n"
      "\n"
      "Example:\n"
      "  corvenna-check --target https://my.site/ links.txt --project links.csv\n");
}

ParsedOptions ParseCheckOptions(const QStringList& arguments) {
  ParsedOptions parsed;
  CheckOptions options;
  auto fail = [&parsed](const QString& error) {
    parsed.error = error;
    return parsed;
  };
  // Options that take a value, and where it goes.
  const std::pair<const char*, QString CheckOptions::*> valued[] = {
      {"--target", &CheckOptions::target},      {"--rerun", &CheckOptions::rerunProject},
      {"--project", &CheckOptions::projectOut}, {"--csv", &CheckOptions::csvOut},
      {"--html", &CheckOptions::htmlOut},       {"--pagerank-host", &CheckOptions::pageRankHost}};
  bool targetGiven = false;
  bool onlyFilesFollow = false;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (onlyFilesFollow || !arg.startsWith(QLatin1String("--"))) {
      options.listFiles << arg;
      continue;
    }
    if (arg == QLatin1String("--")) {
      onlyFilesFollow = true;
      continue;
    }
    if (arg == QLatin1String("--help")) {
      options.help = true;
      continue;
    }
    QString name = arg;
    std::optional<QString> value;
    if (const qsizetype eq = arg.indexOf('='); eq > 0) {
      name = arg.left(eq);
      value = arg.mid(eq + 1);
    }
    bool known = false;
    for (const auto& [option, field] : valued) {
      if (name != QLatin1String(option)) continue;
      known = true;
      if (!value) {
        if (i + 1 >= arguments.size()) return fail(QStringLiteral("%1 needs a value").arg(name));
        value = arguments[++i];
      }
      options.*field = *value;
      if (field == &CheckOptions::target) targetGiven = true;
    }
    if (!known) return fail(QStringLiteral("unknown option %1").arg(arg));
  }
  if (options.help) {
    parsed.options = options;
    return parsed;
  }
  if (targetGiven == !options.rerunProject.isEmpty())
    return fail(QStringLiteral("give either --target URL or --rerun PROJECT"));
  if (targetGiven && options.target.trimmed().isEmpty())
    return fail(QStringLiteral("--target needs a URL"));
  if (!options.rerunProject.isEmpty() && !options.listFiles.isEmpty())
    return fail(QStringLiteral("--rerun takes no backlink lists"));
  parsed.options = options;
  return parsed;
}

}  // namespace corvenna
