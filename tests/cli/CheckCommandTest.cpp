// corvenna-check as a user runs it: a separate process against a local server.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/CsvWriter.h"
#include "engine/ResultsModel.h"
#include "engine/RunController.h"
#include "engine/UserPrompts.h"
#include "support/BuildPaths.h"
#include "support/FakePrompts.h"
#include "support/ProgramRun.h"
#include "support/TestDataHome.h"
#include "support/TestFiles.h"
#include "support/TestServer.h"

using corvenna::test::Action;
using corvenna::test::Request;
using corvenna::test::TestServer;

namespace corvenna {
namespace {

// Starts the corvenna-check program as a child process and judges it from outside: by exit status,
// both output streams, the files it writes and the requests the servers received. The shared
// server_ answers the PageRank lookups of every Run call and serves the numbered row pages of the
// simpler tests. Tests that need special answers start a TestServer of their own for the pages, so
// its request list holds page downloads without lookups. The temporary folder is shared by all
// tests, which therefore use different file names.
constexpr const char* kTarget = "http://my.test/";

// Page /rowN links to the target when N is odd; its PageRank is N.
Action Serve(const Request& request) {
  const std::string& target = request.target;
  const std::size_t at = target.find("row");
  // Skips the three letters of "row" and reads the digits after them: "/row12" gives 12. An
  // address without "row", such as "/gone", gives 0, which is why the outcomes test expects
  // PageRank 0 for it.
  const int row = at == std::string::npos ? 0 : std::atoi(target.c_str() + at + 3);
  // A lookup carries the page's address and so contains "row" as well. It has to be recognised
  // before the odd-or-even test, or lookups would be answered with a page.
  if (target.rfind("/tbr?", 0) == 0) return Action::Ok("Rank_1:1:" + std::to_string(row));
  if (row % 2 == 1)
    return Action::Ok("<p><a href=\"" + std::string(kTarget) + "\">Row " + std::to_string(row) +
                      "</a></p>");
  return Action::Ok("<p>no link here</p>");
}

using Outcome = test::ProgramOutcome;

class CheckCommandTest : public QObject {
  Q_OBJECT

 private:
  TestServer server_;
  QTemporaryDir dir_;

  // Rows count from 1 and each address ends in a line break, so List(2) is the addresses of /row1
  // and /row2.
  QString List(int rows) const {
    QString list;
    for (int r = 1; r <= rows; ++r)
      list += QString::fromStdString(server_.Url("/row" + std::to_string(r))) + "\n";
    return list;
  }

  // The arguments are taken by value, so adding the PageRank host leaves the caller's list as it
  // was and the list can be used for another run.
  Outcome Run(QStringList args, const QByteArray& input = {}) {
    args << "--pagerank-host" << QString::fromStdString(server_.Url(""));
    return test::RunProgram(test::CheckBinary(), args, input);
  }

  QString Path(const QString& name) const { return dir_.filePath(name); }

  // Returns nothing because QVERIFY leaves the function with a plain return when the write fails.
  static void WriteFile(const QString& path, const QByteArray& bytes) {
    QVERIFY(test::WriteWholeFile(path, bytes));
  }

  test::TestDataHome dataHome_;

 private slots:
  // Qt Test calls this before each test function and again before each data row. Several program
  // runs within one test share the same data home.
  void init() { dataHome_.Renew(); }

  // Called once, ahead of the first init. The handler has to be in place before a program asks the
  // shared server for anything.
  void initTestCase() {
    QVERIFY(dir_.isValid());
    server_.Handle(Serve);
  }

  // The same list through the window's engine and Export to CSV gives the same bytes.
  void csvOnStandardOutputMatchesTheWindowsExport() {
    // Rows 1 to 6 cover linked and unlinked pages, each with a PageRank of its own, so the sorted
    // order has no ties.
    const QString list = List(6);
    const Outcome outcome = Run({"--target", "my.test/"}, list.toUtf8());
    QCOMPARE(outcome.status, 0);

    ResultsModel model;
    test::FakePrompts prompts;
    prompts.answerWhenEmpty = true;
    RunController controller(model, prompts);
    CheckSettings settings;
    // The controller asks the same PageRank server that Run passes to the program, so any
    // difference in the bytes comes from the two programs' own work.
    settings.pageRankHost = server_.Url("");
    controller.SetSettings(settings);
    // The spy is set up before Start so that the finish is recorded; waiting on it also turns the
    // event loop the controller runs in.
    QSignalSpy finished(&controller, &RunController::runFinished);
    controller.Start("my.test/", list.toStdString());
    QVERIFY(finished.wait(30000));
    const std::string exported = SaveTableCsv(model.Table(), false);

    QCOMPARE(outcome.out, QByteArray::fromStdString(exported));
    // Sorted by PageRank, highest first; odd rows link to the target.
    QVERIFY(outcome.out.contains("\r\n1,http://127.0.0.1"));
    // Row 5 is odd and so linked, with its number as PageRank. Row 6 below has no link, yet its Do
    // Follow column still reads Yes.
    QVERIFY(outcome.out.contains("/row5,5,row 5,Yes,Yes\r\n"));
    QVERIFY(outcome.out.contains("/row6,6,not found,No,Yes\r\n"));
    // Not a terminal: one line per finished row.
    QCOMPARE(outcome.err.count("PageRank"), 6);
  }

  void listsFromFilesWithBlankLines() {
    // The empty line and the line of spaces must not become rows.
    WriteFile(Path("a.txt"), List(2).toUtf8() + "\n   \n");
    // Section 2 is the third line, so this file holds /row3 alone and the two files together give
    // three rows.
    WriteFile(Path("b.txt"), List(3).section('\n', 2, 2).toUtf8());  // no final line break
    const Outcome outcome = Run({"--target", kTarget, Path("a.txt"), Path("b.txt"), "--project",
                                 Path("p.csv"), "--csv", Path("e.csv"), "--html", Path("r.html")});
    QCOMPARE(outcome.status, 0);
    // All three outputs go to files, so nothing is left for standard output.
    QVERIFY(outcome.out.isEmpty());
    const QByteArray project = test::ReadWholeFile(Path("p.csv"));
    // Four line ends are the header and three rows, which shows that the blank lines were skipped.
    QCOMPARE(project.count("\r\n"), 4);
    // The project keeps the anchor as a link to the target, its quotes doubled for CSV. The export
    // checked next holds just the anchor's text.
    QVERIFY(project.contains("\"<a href=\"\"http://my.test/\"\">row 3</a>\""));
    QVERIFY(test::ReadWholeFile(Path("e.csv")).contains(",row 3,Yes,Yes\r\n"));
    QVERIFY(test::ReadWholeFile(Path("r.html")).startsWith("<style>\r\n"));
  }

  void rerunOfASavedProject() {
    // The saved row has no PageRank and no results. The rerun is given no --target, so it must
    // take the target from the link in the anchor column.
    WriteFile(Path("old.csv"),
              "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow\r\n"
              "1," +
                  QByteArray::fromStdString(server_.Url("/row7")) +
                  ",,\"<a href=\"\"http://my.test/\"\">-</a>\",,\r\n");
    const Outcome outcome = Run({"--rerun", Path("old.csv"), "--project", Path("new.csv")});
    QCOMPARE(outcome.status, 0);
    QVERIFY(test::ReadWholeFile(Path("new.csv"))
                .contains(",7,\"<a href=\"\"http://my.test/\"\">row 7</a>\",Yes,Yes\r\n"));
  }

  // Status 1 stands for a file that cannot be read or written, 2 for a command line that gives
  // nothing to do. The message is a piece of what standard error must contain.
  void failuresAndExitStatus_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // No folder can be created under /proc, so this path cannot be written even by root.
    QTest::newRow("unwritable output")
        << QStringList{"--target", kTarget, "--csv", "/proc/nope/x.csv"} << 1 << "/proc/nope/x.csv";
    QTest::newRow("missing list") << QStringList{"--target", kTarget, "/nonexistent/list.txt"} << 1
                                  << "Cannot open file \"/nonexistent/list.txt\"";
    QTest::newRow("missing project")
        << QStringList{"--rerun", "/nonexistent/p.csv"} << 1 << "Cannot open file";
    QTest::newRow("bad option") << QStringList{"--frobnicate"} << 2 << "Usage: corvenna-check";
    QTest::newRow("nothing to check")
        << QStringList{"--target", kTarget} << 2 << "There are no rows to check backlinks for.";
  }

  void failuresAndExitStatus() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    // The unwritable output needs a row to check, or the run would stop at the empty list instead.
    // The "nothing to check" case depends on getting empty input.
    const QByteArray input = QTest::currentDataTag() == QByteArray("unwritable output")
                                 ? List(1).toUtf8()
                                 : QByteArray();
    const Outcome outcome = Run(args, input);
    QCOMPARE(outcome.status, status);
    QVERIFY2(outcome.err.contains(message.toUtf8()), outcome.err.constData());
  }

  // Every kind of answer a page can give, through the batch command's JSON Lines; a row's result
  // is the same whether pages are checked one at a time or many at once.
  void outcomesInJsonLines_data() {
    QTest::addColumn<QString>("jobs");
    QTest::newRow("one at a time") << "1";
    QTest::newRow("many at once") << "64";
  }

  void outcomesInJsonLines() {
    QFETCH(QString, jobs);
    TestServer pages;
    // Counts the requests for /flaky: the first is answered 503 and later ones with the link, so
    // the row ends as linked after two attempts. It is atomic because the handler need not run on
    // the test's thread.
    std::atomic<int> flaky{0};
    pages.Answer("/linked", Action::Ok("<a href=\"http://my.test/\">here</a>"));
    pages.Answer("/plain", Action::Ok("<p>no link</p>"));
    pages.Answer("/gone", Action::Http(404));
    pages.Answer("/removed", Action::Http(410));
    pages.Answer("/forbidden", Action::Http(403));
    // Each refusal asks for 2 seconds. Three attempts have two waits between them, which gives the
    // 4000 ms checked after the run.
    pages.Answer("/busy", Action::Http(429, "", {"Retry-After: 2"}));
    pages.Answer("/flaky", [&flaky](const Request&) {
      return ++flaky == 1 ? Action::Http(503) : Action::Ok("<a href='http://my.test/'>back</a>");
    });
    pages.Answer("/broken", Action::Http(500));
    pages.Answer("/loop", Action::Redirect("/loop"));
    pages.Answer("/image", Action::Http(200, "\x89PNG\r\n", {"Content-Type: image/png"}));
    // The body has no end, so the row can finish just by the program giving up on its size.
    pages.Answer("/huge", Action::Endless("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n",
                                          std::string(64 * 1024, 'x')));
    TestServer otherHost(TestServer::Tls::OtherHost);
    // Nobody listens on this port, so the connection is refused at once, without waiting for a
    // timeout.
    const std::string refused =
        "http://127.0.0.1:" + std::to_string(TestServer::UnusedPort()) + "/";

    // The error is compared as a beginning, so an empty one accepts whatever the row says. Status
    // 0 is expected where the row ends without a usable answer.
    struct Expected {
      std::string url;
      const char* outcome;
      int status;
      int attempts;
      const char* error;
    };
    // The statuses 429, 500 and 503 are tried again, up to three attempts with the two delays
    // given below. The other rows, failed connections among them, must end after one.
    const std::vector<Expected> expected = {
        {pages.Url("/linked"), "linked", 200, 1, ""},
        {pages.Url("/plain"), "link-missing", 200, 1, ""},
        {pages.Url("/gone"), "page-gone", 404, 1, ""},
        {pages.Url("/removed"), "page-gone", 410, 1, ""},
        {pages.Url("/forbidden"), "blocked", 403, 1, ""},
        {pages.Url("/busy"), "blocked", 429, 3, ""},
        {pages.Url("/flaky"), "linked", 200, 2, ""},
        {pages.Url("/broken"), "server-error", 500, 3, ""},
        {refused, "unreachable", 0, 1, "connection refused"},
        {"http://no-such-host.invalid/", "unreachable", 0, 1, "DNS failure"},
        {otherHost.Url("/"), "unreachable", 0, 1, "TLS failure"},
        {pages.Url("/loop"), "redirect-problem", 302, 1, "redirect loop"},
        {pages.Url("/image"), "not-html", 200, 1, "not a page: image/png"},
        {pages.Url("/huge"), "too-large", 0, 1, ""},
        {"not a url", "invalid-url", 0, 1, ""},
    };
    QByteArray list;
    for (const Expected& row : expected) list += QByteArray::fromStdString(row.url) + "\n";

    QElapsedTimer clock;
    clock.start();
    // Short back-offs: the Retry-After answers set this run's length.
    const auto outcome = Run(
        {"--target", kTarget, "--jobs", jobs, "--jsonl", "-", "--retry-delays", "0.05,0.2"}, list);
    QCOMPARE(outcome.status, 0);
    // The 429 waited for its Retry-After twice.
    QVERIFY(clock.elapsed() >= 4000);

    // Keyed by address because rows checked at the same time may finish in another order than the
    // list's. Comparing the sizes afterwards shows a missing row.
    std::map<std::string, nlohmann::json> rows;
    for (const QByteArray& line : outcome.out.split('\n')) {
      if (line.isEmpty()) continue;
      const nlohmann::json row = nlohmann::json::parse(line.toStdString());
      rows[row["backlink_url"].get<std::string>()] = row;
    }
    QCOMPARE(rows.size(), expected.size());
    for (const Expected& e : expected) {
      const nlohmann::json& row = rows[e.url];
      const QString where = QString::fromStdString(e.url + ": " + row.dump());
      QVERIFY2(row["outcome"] == e.outcome, qPrintable(where));
      QVERIFY2(row["http_status"] == e.status, qPrintable(where));
      QVERIFY2(row["attempts"] == e.attempts, qPrintable(where));
      QVERIFY2(row["error"].get<std::string>().rfind(e.error, 0) == 0, qPrintable(where));
      QVERIFY2(!row["checked_at"].get<std::string>().empty(), qPrintable(where));
      const bool linked = row["outcome"] == "linked";
      QCOMPARE(row["backlink"].get<std::string>(), std::string(linked ? "Yes" : "No"));
      // "not found" must stand in the anchor column exactly when the row is not linked, so both
      // sides are compared as truth values.
      QCOMPARE(row["anchor_text"].get<std::string>() == "not found", !linked);
      QCOMPARE(row["target"].get<std::string>(), std::string(kTarget));
    }
    // The loop is followed for 15 redirects before the row is given up; its status stays that of
    // the last answer, 302.
    QCOMPARE(rows[pages.Url("/loop")]["redirects"].get<int>(), 15);
    QCOMPARE(rows[pages.Url("/linked")]["final_url"].get<std::string>(), pages.Url("/linked"));
    // Progress names every outcome; the summary counts them.
    QVERIFY2(outcome.err.contains(" page-gone (404) PageRank 0 " + pages.Url("/gone")),
             outcome.err.constData());
    // The counts add up to the 15 rows of the table. Two blocked, for example, are the 403 and the
    // 429, and two linked are /linked and /flaky.
    QVERIFY2(
        outcome.err.contains("2 linked, 1 link missing, 2 page gone, 2 blocked, 1 server error, "
                             "3 unreachable, 1 redirect problem, 1 not a page, 1 too large, "
                             "1 invalid URL\n"),
        outcome.err.constData());
  }

  // --retry-delays sets the waits between the downloads of a failing page, and their number.
  void retryDelaysSetTheWaits() {
    TestServer pages;
    pages.Answer("/broken", Action::Http(500));
    // One delay is written with a unit and one as bare seconds, so both spellings are tried. Two
    // delays allow three downloads.
    const auto outcome = Run({"--target", kTarget, "--jsonl", "-", "--retry-delays", "300ms,0.6"},
                             QByteArray::fromStdString(pages.Url("/broken") + "\n"));
    QCOMPARE(outcome.status, 0);
    QVERIFY2(outcome.out.contains("\"attempts\":3"), outcome.out.constData());
    const std::vector<Request> requests = pages.Requests();
    QCOMPARE(requests.size(), std::size_t{3});
    using std::chrono::milliseconds;
    // The server's own receive times are compared, so the program's start and end do not count.
    // The waits must be at least 300 and 600 ms.
    QVERIFY(requests[1].received - requests[0].received >= milliseconds(300));
    QVERIFY(requests[2].received - requests[1].received >= milliseconds(600));
    // Not the built-in 4 seconds.
    QVERIFY(requests[2].received - requests[1].received < milliseconds(3500));
  }

  // Many pages at once, but never more than --per-host connections to a host, and a host that
  // asks to wait gets nothing meanwhile.
  void politeAtManyPagesAtOnce() {
    TestServer pages;
    std::mutex mutex;
    // Holds when the first request for h1 was refused and is empty until then, so exactly one
    // request gets the 429. The mutex keeps two requests arriving together from both taking that
    // place.
    std::optional<std::chrono::steady_clock::time_point> refusedAt;
    pages.Handle([&](const Request& r) {
      if (r.Header("Host")->rfind("h1.", 0) == 0) {
        const std::lock_guard lock(mutex);
        if (!refusedAt) {
          refusedAt = r.received;
          return Action::Http(429, "", {"Retry-After: 2"});
        }
      }
      // The 100 ms delay keeps requests open long enough to overlap; without it the peak per host
      // could stay low by chance.
      return std::move(Action::Ok("<a href=\"http://my.test/\">here</a>"))
          .Delayed(std::chrono::milliseconds(100));
    });
    QByteArray list;
    // Names under .localhost lead to this machine, so one server plays five hosts. The hosts
    // alternate in the list, p0 on h1 to h5 and then p1, so eight jobs have several hosts to work
    // on.
    for (int page = 0; page < 6; ++page)
      for (int host = 1; host <= 5; ++host)
        list += QByteArray::fromStdString("http://h" + std::to_string(host) +
                                          ".localhost:" + std::to_string(pages.Port()) + "/p" +
                                          std::to_string(page) + "\n");
    const auto outcome =
        Run({"--target", kTarget, "--jobs", "8", "--per-host", "2", "--jsonl", "-"}, list);
    QCOMPARE(outcome.status, 0);
    // All 30 rows must end as linked, the refused page included, so it was asked for again after
    // the pause.
    QCOMPARE(outcome.out.count("\"outcome\":\"linked\""), 30);
    QVERIFY(pages.PeakRequestsOfAnyHost() <= 2);
    // Within the 2 seconds the host sees only the two requests under way when the 429 came (the
    // refused one and its neighbour, which may arrive late on a slow machine); then the rest.
    QVERIFY(refusedAt.has_value());
    // The refused request counts itself, with a difference of 0. The limit of 1900 ms leaves 100
    // ms of play below the 2 seconds asked for.
    int beforeThePauseEnds = 0;
    auto last = *refusedAt;
    for (const Request& r : pages.Requests()) {
      if (r.Header("Host")->rfind("h1.", 0) != 0) continue;
      if (r.received - *refusedAt < std::chrono::milliseconds(1900)) ++beforeThePauseEnds;
      last = std::max(last, r.received);
    }
    QVERIFY2(beforeThePauseEnds <= 2, std::to_string(beforeThePauseEnds).c_str());
    // Some request for h1 has to come after the pause; otherwise a program that dropped the host
    // would pass the count above.
    QVERIFY(last - *refusedAt >= std::chrono::milliseconds(1900));
  }

  // A run killed half way goes on from its journal: the rows it finished are not asked for
  // again, and the output is that of a run never cut short, each page's links included.
  void resumeAfterAKill() {
    TestServer pages;
    // The delay makes the run long enough to be cut: 400 pages, eight at a time, 20 ms each, take
    // at least a second.
    pages.Handle([](const Request& r) {
      return std::move(Action::Ok("<a href=\"http://my.test/\">" + r.Path() +
                                  "</a><a href=\"http://my.test/more\" rel=ugc>more</a>"))
          .Delayed(std::chrono::milliseconds(20));
    });
    constexpr int kRows = 400;
    QByteArray list;
    for (int row = 1; row <= kRows; ++row)
      list += QByteArray::fromStdString(pages.Url("/page" + std::to_string(row))) + "\n";
    WriteFile(Path("list.txt"), list);
    // The project's name also decides the JSON Lines name and the journal's, so the whole and the
    // cut run keep their files apart while using the same list.
    const auto args = [this](const QString& project) {
      return QStringList{"--target",  kTarget, Path("list.txt"), "--jobs",          "8",
                         "--project", project, "--jsonl",        project + ".jsonl"};
    };
    // Each row's links as a JSON Lines file gives them.
    const auto linksByRow = [](const QString& jsonl) {
      std::map<std::string, std::string> links;
      // Trimmed first, because the piece after the last line break would be empty and fail to
      // parse.
      for (const QByteArray& line : test::ReadWholeFile(jsonl).trimmed().split('\n')) {
        const nlohmann::json row = nlohmann::json::parse(line.toStdString());
        // The links and their count become one text, so the two maps can be compared directly and
        // a row with two links ends in " 2".
        links[row.at("backlink_url").get<std::string>()] =
            row.at("links").dump() + " " + row.at("link_count").dump();
      }
      return links;
    };
    QCOMPARE(Run(args(Path("whole.csv"))).status, 0);
    // Remembered so that the count at the end can skip the uninterrupted run's requests. The check
    // below also shows that this run asked for each page once.
    const std::size_t wholeRequests = pages.RequestCount();
    QCOMPARE(wholeRequests, std::size_t{kRows});

    // Killed once the journal holds about half the rows.
    QProcess killed;
    // Started directly, since Run returns after the program has ended and the kill needs the
    // process while it works.
    killed.start(test::CheckBinary(), args(Path("cut.csv"))
                                          << "--pagerank-host"
                                          << QString::fromStdString(server_.Url("")));
    const QString journal = Path("cut.csv.journal");
    QElapsedTimer clock;
    clock.start();
    // Looks every 5 ms until the journal has 200 lines. After 20 seconds it stops waiting, so a
    // missing journal cannot hang the test.
    while (test::ReadWholeFile(journal).count('\n') < kRows / 2 && clock.elapsed() < 20000)
      QTest::qWait(5);
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    QVERIFY(killed.waitForFinished(5000));
    // A cut run must leave no project file that could pass for a finished one; its rows are in the
    // journal.
    QVERIFY(!QFile::exists(Path("cut.csv")));
    // One journal line is not counted as a row. The number is used just in the message of the last
    // check.
    const int journaled = static_cast<int>(test::ReadWholeFile(journal).count('\n')) - 1;

    const auto resumed = Run(args(Path("cut.csv")) << "--resume");
    QCOMPARE(resumed.status, 0);
    QCOMPARE(test::ReadWholeFile(Path("cut.csv")), test::ReadWholeFile(Path("whole.csv")));
    // Links are compared instead of whole lines, because the lines also carry the time of each
    // check, which differs between the runs.
    const auto links = linksByRow(Path("cut.csv.jsonl"));
    QCOMPARE(links.size(), std::size_t{kRows});
    QVERIFY(links == linksByRow(Path("whole.csv.jsonl")));
    // Two maps without links would be equal too, so one row is checked to hold its second link and
    // a count of 2.
    QVERIFY2(links.begin()->second.find("\"anchor_text\":\"more\"") != std::string::npos &&
                 links.begin()->second.ends_with(" 2"),
             links.begin()->second.c_str());
    QVERIFY(!QFile::exists(journal));
    // Every row once, but for those that were under way when the kill came: at most twice --jobs,
    // those downloading and those waiting for their PageRank.
    std::map<std::string, int> asked;
    const auto requests = pages.Requests();
    // Starts behind the first run's requests, so the map counts the killed and the resumed run
    // together.
    for (std::size_t i = wholeRequests; i < requests.size(); ++i) ++asked[requests[i].Path()];
    QCOMPARE(static_cast<int>(asked.size()), kRows);
    int twice = 0;
    for (const auto& [path, count] : asked) {
      QVERIFY2(count <= 2, path.c_str());
      // The comparison adds 1 for a page asked for twice and 0 otherwise. With eight jobs up to 16
      // such pages are accepted.
      twice += count == 2;
    }
    QVERIFY2(twice <= 2 * 8,
             qPrintable(QString("%1 rows asked twice, %2 journaled").arg(twice).arg(journaled)));
  }

  // Rows checked before, and their pages now: the changes written, and the status they give.
  void changesSinceTheLastCheck() {
    TestServer pages;
    std::atomic<int> backAsked{0};
    // The rel text is put straight behind the closing quote of href, so it has to begin with a
    // space.
    const auto link = [](const std::string& anchor, const std::string& rel = "") {
      return Action::Ok("<p><a href=\"http://my.test/\"" + rel + ">" + anchor + "</a></p>");
    };
    pages.Answer("/kept", link("here"));
    pages.Answer("/removed", Action::Ok("<p>no link</p>"));
    pages.Answer("/nofollow", link("here", " rel=\"nofollow\""));
    pages.Answer("/follow", link("here"));
    pages.Answer("/anchor", link("there"));
    pages.Answer("/gone", Action::Http(404));
    // This page gives no answer at all, so the row ends through the one-second --timeout given
    // below and counts as unreachable.
    pages.Answer("/silent", Action::Silence());
    pages.Answer("/newly", link("here"));
    // Caught mid-deploy: the link is back when the page is looked at again.
    pages.Answer("/back", [&](const Request&) {
      return ++backAsked == 1 ? Action::Ok("<p>deploying</p>") : link("here");
    });

    // A case with an empty change expects no output line, so its outcome is left empty and not
    // compared.
    struct Case {
      const char* path;
      const char* before;  // Backlink and Do Follow as the project held them
      const char* change;  // empty: no line
      const char* outcome;
    };
    const std::vector<Case> cases = {
        {"/kept", "Yes,Yes", "", ""},
        {"/removed", "Yes,Yes", "lost", "link-missing"},
        {"/nofollow", "Yes,Yes", "now-nofollow", "linked"},
        {"/follow", "Yes,No", "now-follow", "linked"},
        {"/anchor", "Yes,Yes", "anchor-changed", "linked"},
        {"/gone", "Yes,Yes", "page-down", "page-gone"},
        {"/silent", "Yes,Yes", "page-down", "unreachable"},
        {"/newly", "No,Yes", "found", "linked"},
        {"/back", "Yes,Yes", "", ""},
    };
    QByteArray project = "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow\r\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // Rows that were linked get the anchor "here", the one their pages still show except /anchor
      // with "there". That keeps an anchor change from appearing in the other cases.
      const bool linked = QByteArray(cases[i].before).startsWith("Yes");
      project += QByteArray::number(static_cast<int>(i) + 1) + "," +
                 QByteArray::fromStdString(pages.Url(cases[i].path)) +
                 ",0,\"<a href=\"\"http://my.test/\"\">" + (linked ? "here" : "not found") +
                 "</a>\"," + cases[i].before + "\r\n";
    }
    const QString path = Path("changes.csv");
    WriteFile(path, project);

    // Project and rerun name the same file, so it is replaced in place. The short --confirm-delay
    // cuts the wait before a page that seems to have lost its link is looked at again.
    const auto outcome = Run({"--rerun", path, "--project", path, "--changes", "-",
                              "--confirm-delay", "0.1", "--timeout", "1"});
    // Status 3 tells a calling script that something changed; the run itself did not fail.
    QCOMPARE(outcome.status, 3);
    std::map<std::string, nlohmann::json> lines;
    for (const QByteArray& line : outcome.out.split('\n')) {
      if (line.isEmpty()) continue;
      const nlohmann::json row = nlohmann::json::parse(line.toStdString());
      lines[row["backlink_url"].get<std::string>()] = row;
    }
    std::size_t changed = 0;
    for (const Case& c : cases) {
      const std::string url = pages.Url(c.path);
      const auto line = lines.find(url);
      if (std::string(c.change).empty()) {
        if (line != lines.end()) QFAIL(qPrintable(QString::fromStdString(line->second.dump())));
        continue;
      }
      ++changed;
      QVERIFY2(line != lines.end(), c.path);
      const nlohmann::json& row = line->second;
      QVERIFY2(row["change"] == c.change, qPrintable(QString::fromStdString(row.dump())));
      QVERIFY2(row["outcome"] == c.outcome, qPrintable(QString::fromStdString(row.dump())));
      QCOMPARE(row["target"].get<std::string>(), std::string(kTarget));
      QCOMPARE(row["old"]["backlink_url"].get<std::string>(), url);
      QCOMPARE(row["new"]["backlink_url"].get<std::string>(), url);
    }
    // Seven of the nine cases expect a line. Equal numbers rule out a line for an address outside
    // the table.
    QCOMPARE(lines.size(), changed);
    const nlohmann::json& anchor = lines[pages.Url("/anchor")];
    QCOMPARE(anchor["old"]["anchor_text"].get<std::string>(), std::string("here"));
    QCOMPARE(anchor["new"]["anchor_text"].get<std::string>(), std::string("there"));
    // The removed link was looked for twice, the page back on its second look too.
    QCOMPARE(lines[pages.Url("/removed")]["attempts"].get<int>(), 2);
    QCOMPARE(backAsked.load(), 2);
    // The two pages down are the 404 and the silent one. The page caught mid-deploy appears in no
    // count.
    QVERIFY2(outcome.err.contains("since the last check: 1 lost, 1 now nofollow, 1 now follow, "
                                  "1 anchor changed, 2 page down, 1 found\n"),
             outcome.err.constData());
    // The project was checked in place; it was kept as it was beside it.
    QCOMPARE(test::ReadWholeFile(path + ".previous"), project);
    // Together with the check above this shows that the copy was made before the new results were
    // written.
    QVERIFY(test::ReadWholeFile(path) != project);
  }

  // The README's cron line: quiet while nothing changes, one line and status 3 when a link goes.
  void cronLineSpeaksOnlyOfChanges() {
    TestServer pages;
    // The test switches this between runs while the handler reads it, hence the atomic. It decides
    // whether /drops still has its link.
    std::atomic<bool> linking{true};
    pages.Answer("/stays", Action::Ok("<a href=\"http://my.test/\">kept</a>"));
    pages.Answer("/drops", [&](const Request&) {
      return Action::Ok(linking ? "<a href=\"http://my.test/\">going</a>" : "<p>gone</p>");
    });
    // Its link was missing from the start, so a rerun must stay silent about it: a missing link is
    // news when it was there before.
    pages.Answer("/never", Action::Ok("<p>no link</p>"));
    QByteArray list;
    for (const char* page : {"/stays", "/drops", "/never"})
      list += QByteArray::fromStdString(pages.Url(page)) + "\n";
    const QString path = Path("cron.csv");
    // The first run makes the project that the later ones compare with and replace.
    QCOMPARE(Run({"--target", kTarget, "--project", path}, list).status, 0);

    const QStringList cron = {"--rerun", path,      "--project",       path, "--changes",
                              "-",       "--quiet", "--confirm-delay", "0.1"};
    const auto quietRun = Run(cron);
    QCOMPARE(quietRun.status, 0);
    QCOMPARE(quietRun.out, QByteArray());
    QCOMPARE(quietRun.err, QByteArray());

    linking = false;
    // Read just before the loss run, since the quiet run has written the project too. The copy
    // left beside it must match this state, not the first run's.
    const QByteArray beforeLoss = test::ReadWholeFile(path);
    const auto lossRun = Run(cron);
    QCOMPARE(lossRun.status, 3);
    QCOMPARE(lossRun.err, QByteArray());
    QCOMPARE(lossRun.out.count('\n'), 1);
    const nlohmann::json lost = nlohmann::json::parse(lossRun.out.toStdString());
    QCOMPARE(lost["change"].get<std::string>(), std::string("lost"));
    QCOMPARE(lost["backlink_url"].get<std::string>(), pages.Url("/drops"));
    QCOMPARE(test::ReadWholeFile(path + ".previous"), beforeLoss);

    // The loss run saved /drops without its link, so the next run compares with that and has
    // nothing to report. A loss is told once.
    const auto afterLoss = Run(cron);
    QCOMPARE(afterLoss.status, 0);
    QCOMPARE(afterLoss.out, QByteArray());
    QCOMPARE(afterLoss.err, QByteArray());
    // --no-backup leaves the copy of the run before alone.
    const QByteArray kept = test::ReadWholeFile(path + ".previous");
    // The option goes on a copy because the list is const. An ordinary run would have replaced the
    // .previous file, so unchanged bytes show that the option works.
    QCOMPARE(Run(QStringList(cron) << "--no-backup").status, 0);
    QCOMPARE(test::ReadWholeFile(path + ".previous"), kept);
  }

  void helpListsEveryOption() {
    QProcess process;
    // Started without Run, so that --help stands alone and no PageRank host is added.
    process.start(test::CheckBinary(), {"--help"});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray help = process.readAllStandardOutput();
    // The list mixes options with other text the help must have: an example and the meaning of
    // exit status 4.
    for (const char* option : {"--target", "--rerun", "--project", "--csv", "--html", "--changes",
                               "--quiet", "--no-backup", "--retry-delays", "--import-ranks",
                               "--keep", "Example", "4 when a signal stopped the run"})
      QVERIFY2(help.contains(option), option);
  }
};

}  // namespace
}  // namespace corvenna

// The tests need an event loop for processes and signals but no window, so they also run where
// there is no display.
QTEST_GUILESS_MAIN(corvenna::CheckCommandTest)
#include "CheckCommandTest.moc"
