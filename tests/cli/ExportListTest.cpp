// Backlink exports read by corvenna-check as a user runs it, against a local server: each link is
// checked against its own target and compared with what the export says of it.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "support/BuildPaths.h"
#include "support/ProgramRun.h"
#include "support/TestDataHome.h"
#include "support/TestFiles.h"
#include "support/TestServer.h"

using corvenna::test::Action;
using corvenna::test::Request;
using corvenna::test::TestServer;

namespace corvenna {
namespace {

// Sample links are written out in the column layouts of several link tools, the checker binary
// runs on each file, and its exit status, standard error and JSON Lines outputs are compared with
// what a data row expects. Serve plays both the linking pages and the PageRank host, while kLinks
// holds what the exports claim about those pages, so the two must be changed together.
// exports_data builds the files, mostly from kLinks through Rows, and exports runs one of them per
// data row. A separate test has a Python script inspect an Excel workbook made from a plain list.
constexpr const char* kTarget = "http://my.test/";
// Only the /other page links here, so a run that checks every row against kTarget finds that link
// lost, while a run that uses the row's own target finds it with another anchor.
constexpr const char* kOtherTarget = "http://other.test/";

Action Serve(const Request& request) {
  // The PageRank query is matched on the raw target because the prefix includes the question mark.
  // It has to come before the page paths, or the query would get the page without a link.
  if (request.target.rfind("/tbr?", 0) == 0) return Action::Ok("Rank_1:1:3");
  const std::string path = request.Path();
  if (path == "/linked") return Action::Ok(R"(<a href="http://my.test/">Hello World</a>)");
  if (path == "/nofollow")
    return Action::Ok(R"(<a rel="nofollow" href="http://my.test/">hello world</a>)");
  if (path == "/other") return Action::Ok(R"(<a href="http://other.test/">Other Site</a>)");
  if (path == "/formula") return Action::Ok(R"(<a href="http://my.test/">=SUM(1,2)</a>)");
  // /gone ends up here, as does every path not named above. The page still loads, so a link is
  // reported lost because of what the page holds, not because the request failed.
  return Action::Ok("<p>no link here</p>");
}

// One link of a sample export: its page, its target, its anchor and whether it is nofollow.
struct SampleLink {
  const char* path;
  const char* target;
  const char* anchor;
  // All four samples claim false. That is what makes /nofollow a broken claim, since its page
  // carries rel="nofollow".
  bool nofollow;
};

// The same four claims in every export: one that holds (its anchor differs only in case and
// blanks), one whose link turned nofollow, one whose anchor changed and one whose link is gone.
const SampleLink kLinks[] = {{"/linked", kTarget, "  Hello WORLD ", false},
                             {"/nofollow", kTarget, "Hello World", false},
                             {"/other", kOtherTarget, "Old, text", false},
                             {"/gone", kTarget, "Gone", false}};

// Writes the low byte of each UTF-16 unit first, so "R" (U+0052) becomes 52 00 after the mark FF
// FE. Bytes are appended one at a time because zero bytes would end a C string.
QByteArray Utf16LeWithMark(const QString& text) {
  QByteArray bytes("\xFF\xFE");
  for (const QChar c : text) {
    bytes += static_cast<char>(c.unicode() & 0xFF);
    bytes += static_cast<char>(c.unicode() >> 8);
  }
  return bytes;
}

// "Old, text" gets quotes in a comma-separated file and none in a tab-separated one. Quotes inside
// a field are not doubled, so sample anchors must not contain any.
QString Quoted(const QString& field, const QString& delimiter) {
  return field.contains(delimiter) ? '"' + field + '"' : field;
}

using Outcome = test::ProgramOutcome;

class ExportListTest : public QObject {
  Q_OBJECT

 private:
  // One server serves all tests, and its address is part of every sample URL, so the data rows can
  // only be built while it exists.
  TestServer server_;
  // Shared by all data rows and by the workbook test, so the file names made in it must differ.
  QTemporaryDir dir_;

  QString Url(const char* path) const { return QString::fromStdString(server_.Url(path)); }

  // The sample links as rows of `columns`, in which "url", "target", "anchor", "nofollow" and
  // "false" stand for the link's fields; yes and no spell the flags.
  QString Rows(const QStringList& columns, const QString& delimiter, const QString& yes,
               const QString& no) const {
    // The caller puts the header in front, and its columns must stand in the same order as
    // `columns`. A name that is not one of the five keywords is written as it is, which is how the
    // fixed dates get in.
    QString text;
    for (const SampleLink& link : kLinks) {
      QStringList fields;
      for (const QString& column : columns) {
        if (column == "url")
          fields << Url(link.path);
        else if (column == "target")
          fields << link.target;
        else if (column == "anchor")
          fields << Quoted(link.anchor, delimiter);
        else if (column == "nofollow")
          fields << (link.nofollow ? yes : no);
        else if (column == "false")
          fields << no;
        else
          fields << column;
      }
      text += fields.join(delimiter) + "\r\n";
    }
    return text;
  }

  Outcome Run(QStringList args) {
    // Sends the rank queries to the local server, where Serve answers them, so that no run depends
    // on an outside host.
    args << "--pagerank-host" << QString::fromStdString(server_.Url(""));
    return test::RunProgram(test::CheckBinary(), args);
  }

  // backlink page's path → the field of its line in a JSON Lines file.
  std::map<QString, QString> Field(const QString& path, const char* field) const {
    std::map<QString, QString> values;
    const QList<QByteArray> lines = test::ReadWholeFile(path).split('\n');
    // The newline after the last row leaves an empty piece in the split, which would make the
    // parser throw.
    for (const QByteArray& line : lines) {
      if (line.isEmpty()) continue;
      const auto row = nlohmann::json::parse(line.toStdString());
      const QString url = QString::fromStdString(row["backlink_url"].get<std::string>());
      // The key runs from the last slash, so ".../linked?a=1,2" gives "/linked?a=1,2" and the
      // server's address drops out. Rows of one file need different keys, as a later row replaces
      // an earlier one with the same key.
      values[url.mid(url.lastIndexOf('/'))] = QString::fromStdString(row[field].get<std::string>());
    }
    return values;
  }

  test::TestDataHome dataHome_;

 private slots:
  // Qt Test calls this before every data row as well as before every plain test, so no run starts
  // with the data home of the one before.
  void init() { dataHome_.Renew(); }

  void initTestCase() {
    QVERIFY(dir_.isValid());
    server_.Handle(Serve);
  }

  void exports_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("args");
    // In these rows 3 goes with changes found under --changes, 2 with input or options that are
    // refused, and 0 with a finished run without --changes, even if some links are missing.
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("targets");  // "path target", one per row checked
    QTest::addColumn<QStringList>("changes");  // "path change", one per changed row
    QTest::addColumn<QString>("said");         // on standard error

    const QString my = kTarget;
    const QString other = kOtherTarget;
    const QStringList ownTargets = {"/linked " + my, "/nofollow " + my, "/other " + other,
                                    "/gone " + my};
    const QStringList claimsBroken = {"/nofollow now-nofollow", "/other anchor-changed",
                                      "/gone lost"};
    const QStringList changes = {"--changes", "changes.jsonl"};
    const QStringList ahrefsColumns = {"url",   "target", "anchor",     "nofollow",
                                       "false", "false",  "2024-05-01", "2025-01-02"};
    const QString ahrefsHeader =
        "Referring page URL,Target URL,Anchor,Nofollow,UGC,Sponsored,First seen,Last seen\r\n";

    // replace() works in place, hence the copy of the header. Swapping every comma is right only
    // because no column name contains one.
    const QString tsv =
        QString(ahrefsHeader).replace(',', '\t') + Rows(ahrefsColumns, "\t", "true", "false");
    QTest::newRow("ahrefs-utf16-tsv")
        << Utf16LeWithMark(tsv) << changes << 3 << ownTargets << claimsBroken << "";
    QTest::newRow("ahrefs-csv")
        << (ahrefsHeader + Rows(ahrefsColumns, ",", "true", "false")).toUtf8() << changes << 3
        << ownTargets << claimsBroken << "";
    QTest::newRow("semrush")
        << ("Source url,Target url,Anchor,Nofollow,Sponsored,Ugc,First seen,Last seen\r\n" +
            Rows({"url", "target", "anchor", "nofollow", "false", "false", "2024-05-01",
                  "2025-01-02"},
                 ",", "true", "false"))
               .toUtf8()
        << changes << 3 << ownTargets << claimsBroken << "";
    // This layout spells its flags 1 and 0 and has no columns for UGC or sponsored links.
    QTest::newRow("majestic")
        << ("SourceURL,TargetURL,AnchorText,FlagNoFollow,FirstIndexedDate,LastSeenDate\r\n" +
            Rows({"url", "target", "anchor", "nofollow", "2024-05-01", "2025-01-02"}, ",", "1",
                 "0"))
               .toUtf8()
        << changes << 3 << ownTargets << claimsBroken << "";
    // Search Console says only that the page links: no anchor, no nofollow to compare.
    const QStringList gsc = QStringList{"--target", my} + changes;
    // The target comes from --target, so /other is checked against kTarget and is lost. /nofollow
    // is not among the changes, because the file claimed nothing about it.
    QTest::newRow("gsc-latest-links")
        << ("\xEF\xBB\xBFLinking page,Last crawled\r\n" + Rows({"url", "2025-01-02"}, ",", "", ""))
               .toUtf8()
        << gsc << 3
        << QStringList{"/linked " + my, "/nofollow " + my, "/other " + my, "/gone " + my}
        << QStringList{"/other lost", "/gone lost"} << "";
    QTest::newRow("gsc-sample-links")
        << ("\xEF\xBB\xBF"
            "Linking page\r\n" +
            Rows({"url"}, ",", "", ""))
               .toUtf8()
        << gsc << 3
        << QStringList{"/linked " + my, "/nofollow " + my, "/other " + my, "/gone " + my}
        << QStringList{"/other lost", "/gone lost"} << "";
    // The translated header is not recognised, so the run falls back to the first column and says
    // so. Nothing is compared, which is why the status is 0 although two pages lack the link.
    QTest::newRow("gsc-translated")
        << (QString("\xEF\xBB\xBF") + QString::fromUtf8("Página que enlaza,Último rastreo\r\n") +
            Rows({"url", "2025-01-02"}, ",", "", ""))
               .toUtf8()
        << QStringList{"--target", my} << 0
        << QStringList{"/linked " + my, "/nofollow " + my, "/other " + my, "/gone " + my}
        << QStringList{} << "read the first column as backlink URLs";
    // With --target, every row is checked against it, and the claims with it.
    QTest::newRow("ahrefs-target-given")
        << (ahrefsHeader + Rows(ahrefsColumns, ",", "true", "false")).toUtf8()
        << QStringList{"--target", my} + changes << 3
        << QStringList{"/linked " + my, "/nofollow " + my, "/other " + my, "/gone " + my}
        << QStringList{"/nofollow now-nofollow", "/other lost", "/gone lost"} << "";
    // The comma in "?a=1,2" must not split the address into columns, and the blank line must not
    // count as a row: two rows are expected.
    QTest::newRow("plain-list") << (Url("/linked") + "?a=1,2\n\n" + Url("/gone") + "\n").toUtf8()
                                << QStringList{"--target", my} << 0
                                << QStringList{"/linked?a=1,2 " + my, "/gone " + my}
                                << QStringList{} << "";
    QTest::newRow("unknown-csv-of-urls")
        << ("Page,Notes\n" + Url("/linked") + ",good\n" + Url("/other") + ",fine\n").toUtf8()
        << QStringList{"--target", my} << 0 << QStringList{"/linked " + my, "/other " + my}
        << QStringList{} << "read the first column as backlink URLs";
    // One value that is no address, "my blog", is enough to refuse the whole file, although the
    // row after it holds a good URL.
    QTest::newRow("unknown-csv-without-urls")
        << QByteArray("Site,Visits\nmy blog,12\n" + Url("/linked").toUtf8() + ",3\n")
        << QStringList{"--target", my} << 2 << QStringList{} << QStringList{}
        << "first column does not hold an address on every row";
    QTest::newRow("export-without-targets")
        << ("Linking page\r\n" + Rows({"url"}, ",", "", "")).toUtf8() << QStringList{} << 2
        << QStringList{} << QStringList{} << "give --target URL";
    QTest::newRow("plain-list-has-no-claims")
        << (Url("/linked") + "\n").toUtf8() << QStringList{"--target", my} + changes << 2
        << QStringList{} << QStringList{} << "--changes goes with --rerun or a backlink export";
  }

  void exports() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QStringList, targets);
    QFETCH(QStringList, changes);
    QFETCH(QString, said);
    const QString name = QTest::currentDataTag();
    // Every file is named .csv, even the tab-separated one and the plain lists, so the name gives
    // no hint of the format.
    const QString list = dir_.filePath(name + ".csv");
    QVERIFY(test::WriteWholeFile(list, file));
    const QString rows = dir_.filePath(name + ".jsonl");
    const QString changed = dir_.filePath(name + ".changes.jsonl");
    // The data rows cannot know the folder, so they carry a placeholder that becomes a full path
    // here. Arguments without that text stay as they are.
    args.replaceInStrings("changes.jsonl", changed);
    const Outcome outcome =
        Run(QStringList{list, "--jsonl", rows, "--confirm-delay", "0.1", "--quiet"} + args);
    QVERIFY2(outcome.status == status, outcome.err.constData());
    QVERIFY2(said.isEmpty() || outcome.err.contains(said.toUtf8()), outcome.err.constData());
    // Refused input must stop the run before it writes any row, and there is then no output to
    // compare.
    if (status == 2) {
      QVERIFY(!QFile::exists(rows));
      return;
    }
    std::map<QString, QString> expected;
    for (const QString& row : targets) expected[row.section(' ', 0, 0)] = row.section(' ', 1);
    // Comparing whole maps also catches a row that is missing or that nobody expected.
    QCOMPARE(Field(rows, "target"), expected);
    expected.clear();
    for (const QString& row : changes) expected[row.section(' ', 0, 0)] = row.section(' ', 1);
    // A missing changes file is accepted only where no change is expected. Where there is one,
    // /linked must not be in it, as its anchor differs only in case and blanks.
    if (QFile::exists(changed))
      QCOMPARE(Field(changed, "change"), expected);
    else
      QVERIFY(changes.isEmpty());
  }

  // The workbook as a spreadsheet program reads it: six columns with hyperlinks under a frozen
  // header and an autofilter, the details sheet, and a formula-looking anchor kept as text.
  void excelWorkbook() {
    const QString list = dir_.filePath("excel.txt");
    QVERIFY(test::WriteWholeFile(
        list, (Url("/formula") + "\n" + Url("/gone") + "\n" + Url("/linked") + "\n").toUtf8()));
    const QString workbook = dir_.filePath("results.xlsx");
    // The page without a link does not make the run fail: without --changes the status stays 0.
    const Outcome outcome = Run({"--target", kTarget, list, "--xlsx", workbook, "--quiet"});
    QVERIFY2(outcome.status == 0, outcome.err.constData());
    QProcess python;
    python.start(CORVENNA_PYTHON, {test::FromTestProgram(CORVENNA_WORKBOOK_CHECK_FROM_TEST),
                                   workbook, QString::fromStdString(server_.Url(""))});
    // The exit code means something only once the script has ended, and the limit of 60 seconds
    // keeps a stuck script from holding up the test.
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    // Exit code 0 alone is not enough; the script must also have reached the point where it prints
    // "ok".
    QCOMPARE(python.readAllStandardOutput().trimmed(), QByteArray("ok"));
  }
};

}  // namespace
}  // namespace corvenna

// Gives a main without a GUI application, so no display is needed. The .moc include must follow
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(corvenna::ExportListTest)
#include "ExportListTest.moc"
