/*
 * Runs RunController against a local HTTP server and checks the table, the signals and the prompts
 * it leaves behind. The server plays both the PageRank host and the linked pages, so one list of
 * its own URLs drives a whole run. A typical test scripts the rows, calls Start, lets the event
 * loop turn until runFinished arrives, then compares the table with what was scripted. The
 * server's scripts and arrival times are shared between its request handler and the test, so a
 * mutex guards them. Tests of Populate, WriteRow and refused starts need no server.
 */
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/pagerank/RankStore.h"
#include "core/pagerank/RankStoreLocation.h"
#include "engine/ResultsModel.h"
#include "engine/RunController.h"
#include "engine/UserPrompts.h"
#include "support/DomainRanksFile.h"
#include "support/FakePrompts.h"
#include "support/NetTestUtil.h"
#include "support/RowNumber.h"
#include "support/ScratchFolder.h"
#include "support/TestDataHome.h"
#include "support/TestServer.h"

using namespace std::chrono_literals;
using corvenna::test::Action;
using corvenna::test::FakePrompts;
using corvenna::test::Request;
using corvenna::test::TestServer;

namespace corvenna {
namespace {

// What the server answers for one row; rows not listed get the defaults.
struct RowScript {
  // Keep this first: the rank tests write RowScript{""} by position. The other tests name the
  // fields they set, which compiles only in the order declared here. An empty rank makes the
  // server answer "Rank_1:0:" with nothing after the last colon.
  std::string pageRank = "0";
  std::chrono::milliseconds pageDelay{0};
  std::string anchor = "a link";
  bool nofollow = false;
  bool missing = false;  // the page answers 404
};

// A server for whole runs: "/tbr?..." answers the row's PageRank at once, "/rowN.html" the page
// (linking to kTarget) after the row's delay. Records when each row's first request arrived.
class RunServer {
 public:
  // Used both as Your URL and as the link in the served pages, so a page counts as linking back
  // only while the two agree.
  static constexpr const char* kTarget = "http://target.example/";

  // The clock starts before the handler is set, because Serve reads it for each row's times.
  RunServer() {
    clock_.start();
    server_.Handle([this](const Request& request) { return Serve(request); });
  }

  // Call this before Start. Serve copies the script when a request comes in, so a later change
  // affects only requests that arrive after it.
  void Script(int row, RowScript script) {
    const std::lock_guard lock(mutex_);
    scripts_[row] = std::move(script);
  }

  // The number in the path is how Serve finds the row again, so it must be the row's place in the
  // list.
  std::string PageUrl(int row) const { return server_.Url("/row" + std::to_string(row) + ".html"); }
  // Rows count from 1 to match the table, where row 0 is the header. Each line ends in CR LF, the
  // last one too, and that last break must not add a row.
  std::string List(int rows) const {
    std::string list;
    for (int r = 1; r <= rows; ++r) list += PageUrl(r) + "\r\n";
    return list;
  }

  CheckSettings Settings() const {
    CheckSettings settings;
    // Sends the PageRank queries to this server, where Serve answers them under "/tbr".
    settings.pageRankHost = server_.Url("");
    // Short limits keep a broken run from holding up the tests. A scripted delay has to stay below
    // the 3 s idle limit, or the page would time out instead of arriving late; the longest used
    // here is 2 s.
    for (FetchSettings* fetch : {&settings.page, &settings.pageRank}) {
      fetch->connectTimeout = 2s;
      fetch->idleTimeout = 3s;
      fetch->totalTimeout = 5s;
    }
    return settings;
  }

  // Microseconds since the server started, at the arrival of the row's first request.
  std::optional<qint64> FirstSeen(int row) const {
    const std::lock_guard lock(mutex_);
    const auto it = firstSeen_.find(row);
    // No value means the row was never asked for, which a time of 0 could not tell apart from an
    // early arrival.
    if (it == firstSeen_.end()) return std::nullopt;
    return it->second;
  }
  // Microseconds since the server started, when the row's page answer was due.
  std::optional<qint64> PageDone(int row) const {
    const std::lock_guard lock(mutex_);
    const auto it = pageDone_.find(row);
    if (it == pageDone_.end()) return std::nullopt;
    return it->second;
  }
  // The most rows being checked at one moment: a row counts from the arrival of its first
  // request until its page answer was due. The server's own in-flight figure is decremented only
  // after its send returns, by which time the client may already have moved on.
  int MaxRowsInFlight() const {
    // Only rows whose page was requested are counted. Looking up their first arrival with at()
    // cannot throw, since Serve stores it under the same lock before it stores the page time.
    const std::lock_guard lock(mutex_);
    std::vector<std::pair<qint64, int>> events;  // (time, +1 start / -1 end)
    for (const auto& [row, done] : pageDone_) {
      events.emplace_back(firstSeen_.at(row), +1);
      events.emplace_back(done, -1);
    }
    // At equal times an end comes first: the next row of a stripe may start the moment the
    // previous one was answered.
    std::sort(events.begin(), events.end());
    // A running sum over the sorted events. With row 1 from 100 to 700 and row 5 from 700 to 900,
    // the sum goes 1, 0, 1, 0 and the peak is 1; were the start at 700 taken first, it would be 2.
    int now = 0;
    int peak = 0;
    for (const auto& event : events) peak = std::max(peak, now += event.second);
    return peak;
  }
  // An entry is made when the page request arrives, not when it is answered. A test can therefore
  // wait for 4 here and know that four rows are still running if their pages are delayed.
  int PagesRequested() const {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(pageDone_.size());
  }

  // For tests that build their own host names and need the port.
  TestServer& Raw() { return server_; }

 private:
  // Holds the lock while it reads the script and notes the times, so the test never sees a page
  // time without a first arrival. The delay is handed over with the answer rather than slept here,
  // which would block the other rows.
  Action Serve(const Request& request) {
    const std::optional<int> row = test::RowNumberIn(request.target);
    // A request with no row number in it gets a 404 and leaves nothing in the records.
    if (!row) return Action::Http(404);
    const std::lock_guard lock(mutex_);
    // Indexing the map creates a default script for a row that was not listed.
    const RowScript script = scripts_[*row];
    // emplace leaves an existing entry alone, so a row's later requests do not move its first
    // arrival.
    firstSeen_.emplace(*row, clock_.nsecsElapsed() / 1000);
    // Returns before the page time is stored, so a PageRank query never counts as a requested
    // page.
    if (request.Path() == "/tbr") return Action::Ok("Rank_1:0:" + script.pageRank);
    // The time the answer is due, not the time it was sent. A request at 12,000 us with a delay of
    // 50 ms is stored as 62,000 us.
    pageDone_[*row] =
        clock_.nsecsElapsed() / 1000 + std::chrono::microseconds(script.pageDelay).count();
    if (script.missing) return std::move(Action::Http(404)).Delayed(script.pageDelay);
    const std::string page = "<html><body><p>text</p><a href=\"" + std::string(kTarget) + "\"" +
                             (script.nofollow ? " rel=\"nofollow\"" : "") + ">" + script.anchor +
                             "</a></body></html>";
    return std::move(Action::Ok(page)).Delayed(script.pageDelay);
  }

  TestServer server_;
  QElapsedTimer clock_;
  mutable std::mutex mutex_;
  std::map<int, RowScript> scripts_;
  std::map<int, qint64> firstSeen_;
  std::map<int, qint64> pageDone_;
};

// A controller over a table of its own, talking to a run server, and a spy on the run's end.
struct Rig {
  // The order of the members matters. The controller is built on the model and the prompts, and
  // the spy on the controller, so each must come after what it uses and is destroyed before it.
  // Tests also unpack the members by position. Declare the RunServer before the Rig, so that it
  // outlives the controller.
  explicit Rig(const RunServer& server) { controller.SetSettings(server.Settings()); }
  ResultsModel model;
  FakePrompts prompts;
  RunController controller{model, prompts};
  QSignalSpy finished{&controller, &RunController::runFinished};
};

// Text goes in as it is, without escaping, so an expected anchor must be passed in its escaped
// form, such as "&lt;b&gt;".
std::string Link(const std::string& target, const std::string& text) {
  return "<a href=\"" + target + "\">" + text + "</a>";
}

// The data row whose Backlink URL is url, or 0.
int FindRow(const ResultsModel& model, const std::string& url) {
  // Row 0 is the header and is skipped, which leaves 0 free to mean not found. With duplicate URLs
  // the first row wins.
  for (int r = 1; r < model.TableRowCount(); ++r)
    if (model.GetCell(1, r) == url) return r;
  return 0;
}

// Copies the stored cells, header included, rather than what GetCell returns: for column 0 the two
// differ once a row is checked. Row order is part of the copy, so a changed sort shows up as well.
std::vector<std::vector<std::string>> Snapshot(const ResultsModel& model) {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < model.TableRowCount(); ++r) {
    std::vector<std::string> cells;
    for (int c = 0; c < model.Table().ColCount(); ++c)
      cells.emplace_back(model.Table().StoredCell(c, r));
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies the rows for the test
// of the same name, and init is run before each test rather than as one.
class RunControllerTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void populateWritesRows_data();
  void populateWritesRows();
  void populateKeepsColumnFive();
  void missingInput_data();
  void missingInput();
  void clearAllRowsAnsweredNoChangesNothing();
  void busyRuleRefusesCommands();
  void emptyUrlRerunsExistingRows();
  void updateRowScrollsOnlyForward();
  void sevenRowsGoThroughTheStripes();
  void stopLetsRunningRowsFinish();
  void clearDuringRunEndsTheRun();
  void twoHundredRowsAllFilled();
  void destroyingDuringRunEndsQuickly();
  void aHostAskingToWaitGetsNothingMeanwhile();
  void ranksFromTheInstalledStore();
  void unusableRanksAreToldAndLeftOut();

 private:
  test::TestDataHome dataHome_;
};

// Every run keeps the link history: each test's runs see none but their own.
void RunControllerTest::init() {
  // Runs before each data row too, so even two rows of one test do not share a data folder.
  dataHome_.Renew();
}

void RunControllerTest::populateWritesRows_data() {
  QTest::addColumn<QString>("yourUrl");
  QTest::addColumn<QString>("memo");
  QTest::addColumn<QStringList>("lines");
  QTest::addColumn<QString>("target");

  QTest::newRow("CR LF, CR and LF all end lines")
      << "example.com"
      << "a.com\r\nb.com\rc.com\nd.com" << QStringList{"a.com", "b.com", "c.com", "d.com"}
      << "http://example.com";
  QTest::newRow("blank lines skipped, a last line break adds nothing")
      << "example.com"
      << "\r\na.com\r\n \t \r\n\r\nb.com\r\n"
      << QStringList{"a.com", "b.com"} << "http://example.com";
  QTest::newRow("lines kept as typed")
      << "example.com"
      << "  a.com \n\tb.com" << QStringList{"  a.com ", "\tb.com"} << "http://example.com";
  QTest::newRow("duplicates give duplicate rows")
      << "example.com"
      << "a.com\na.com" << QStringList{"a.com", "a.com"} << "http://example.com";
  QTest::newRow("scheme kept, any case")
      << "HTTPS://Example.com/x"
      << "a.com" << QStringList{"a.com"} << "HTTPS://Example.com/x";
  // A file written later must hold no NUL; a line of NULs alone is blank.
  static constexpr char kNuls[] = "a.\0com\n\0\n b\0.com";
  // The length is passed because the text holds NULs and would otherwise end after "a.". sizeof
  // gives 17 with the closing NUL, so 16 characters go in. The middle line is a single NUL and
  // gives no row.
  QTest::newRow("NUL bytes left out")
      << "example.com" << QString::fromLatin1(kNuls, sizeof kNuls - 1)
      << QStringList{"a.com", " b.com"} << "http://example.com";
  QTest::newRow("Your URL as typed, blanks and all")
      << " example.com"
      << "a.com" << QStringList{"a.com"} << "http:// example.com";
}

void RunControllerTest::populateWritesRows() {
  QFETCH(QString, yourUrl);
  QFETCH(QString, memo);
  QFETCH(QStringList, lines);
  QFETCH(QString, target);

  ResultsModel model;
  FakePrompts prompts;
  RunController controller(model, prompts);
  controller.Populate(ToBytes(yourUrl), ToBytes(memo));

  // One more than the lines, for the header.
  QCOMPARE(model.TableRowCount(), lines.size() + 1);
  for (int r = 1; r < model.TableRowCount(); ++r) {
    // Populate stores the row number in column 0. A checked row has "." there instead, which is
    // how the run tests tell the two apart.
    QCOMPARE(std::string(model.Table().StoredCell(0, r)), std::to_string(r));
    QCOMPARE(model.GetCell(1, r), ToBytes(lines[r - 1]));
    QCOMPARE(model.GetCell(2, r), std::string());
    // The link text "-" stands in the cell until the row has been checked.
    QCOMPARE(model.GetCell(3, r), Link(ToBytes(target), "-"));
    QCOMPARE(model.GetCell(4, r), std::string());
  }
}

void RunControllerTest::populateKeepsColumnFive() {
  ResultsModel model;
  FakePrompts prompts;
  RunController controller(model, prompts);
  // The placeholder row is reused for the first line; its column 5 is left as it was.
  model.SetCell(5, 1, "kept");
  controller.Populate("example.com", "a.com\nb.com");
  // Two lines give three rows with the header, which shows that the first line took over the empty
  // row 1 instead of being added below it.
  QCOMPARE(model.TableRowCount(), 3);
  QCOMPARE(model.GetCell(1, 1), std::string("a.com"));
  QCOMPARE(model.GetCell(5, 1), std::string("kept"));
  QCOMPARE(model.GetCell(5, 2), std::string());

  // A filled row 1 is never overwritten: the next lines are appended.
  controller.Populate("example.com", "c.com");
  QCOMPARE(model.TableRowCount(), 4);
  QCOMPARE(model.GetCell(1, 3), std::string("c.com"));
}

void RunControllerTest::missingInput_data() {
  QTest::addColumn<QString>("yourUrl");
  QTest::addColumn<QString>("memo");
  QTest::newRow("no Your URL") << ""
                               << "a.com";
  QTest::newRow("Your URL blank") << " \t"
                                  << "a.com";
  QTest::newRow("memo of blank lines") << "example.com"
                                       << "\r\n  \r\n\t\n";
  // The case where both are missing must still give one message, not one for each field.
  QTest::newRow("both empty") << ""
                              << "";
}

void RunControllerTest::missingInput() {
  QFETCH(QString, yourUrl);
  QFETCH(QString, memo);
  ResultsModel model;
  FakePrompts prompts;
  RunController controller(model, prompts);
  QSignalSpy running(&controller, &RunController::runningChanged);

  // Start must refuse before it touches anything: one message, no question about clearing, no busy
  // signal, and the table still at its header and empty row 1.
  controller.Start(ToBytes(yourUrl), ToBytes(memo));

  QCOMPARE(prompts.informations, QStringList{"There are no rows to check backlinks for."});
  QVERIFY(prompts.confirmations.isEmpty());
  QVERIFY(!controller.IsBusy(false));
  QCOMPARE(running.count(), 0);
  QCOMPARE(model.TableRowCount(), 2);
  QCOMPARE(model.GetCell(1, 1), std::string());
}

void RunControllerTest::clearAllRowsAnsweredNoChangesNothing() {
  ResultsModel model;
  FakePrompts prompts;
  RunController controller(model, prompts);
  controller.Populate("example.com", "a.com\nb.com\nc.com");
  // A sort other than the order of entry, so that a reset of the rows or of the sort state would
  // be noticed below.
  model.SortTable(1, SortDirection::Descending);
  const auto before = Snapshot(model);
  const SortSettings sortBefore = model.Table().Sort();
  QSignalSpy running(&controller, &RunController::runningChanged);

  // Both inputs are usable and the table has rows, so Start has to ask first. The fake is given no
  // answer here; the test relies on it declining by default.
  controller.Start("other.com", "d.com");

  QCOMPARE(prompts.confirmations, QStringList{"Clear all rows?"});
  QVERIFY(prompts.informations.isEmpty());
  QVERIFY(Snapshot(model) == before);
  QCOMPARE(model.Table().Sort().Column, sortBefore.Column);
  QVERIFY(!controller.IsBusy(false));
  QCOMPARE(running.count(), 0);
}

void RunControllerTest::busyRuleRefusesCommands() {
  RunServer server;
  for (int r = 1; r <= 2; ++r) server.Script(r, {.pageDelay = 300ms});
  Rig rig(server);
  auto& [model, prompts, controller, finished] = rig;

  // The argument chooses whether a busy controller also tells the user. Idle, it stays silent
  // either way; busy, only IsBusy(true) shows the message.
  QVERIFY(!controller.IsBusy(true));
  QVERIFY(prompts.informations.isEmpty());

  controller.Start(RunServer::kTarget, server.List(2));
  // The workers' rows can only be written once the event loop runs: the run is still on.
  QVERIFY(controller.IsBusy(false));
  QVERIFY(prompts.informations.isEmpty());
  QVERIFY(controller.IsBusy(true));
  QCOMPARE(prompts.informations, QStringList{RunController::kBusyMessage});

  // Start during a run asks nothing and changes nothing.
  const auto before = Snapshot(model);
  controller.Start("example.com", "x.com");
  QCOMPARE(prompts.informations.size(), 2);
  QCOMPARE(prompts.informations.last(), QString(RunController::kBusyMessage));
  QVERIFY(prompts.confirmations.isEmpty());
  QVERIFY(Snapshot(model) == before);

  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
  QVERIFY(!controller.IsBusy(true));
  QCOMPARE(prompts.informations.size(), 2);
}

void RunControllerTest::emptyUrlRerunsExistingRows() {
  RunServer server;
  ResultsModel model;
  FakePrompts prompts;
  RunController controller(model, prompts);
  controller.SetSettings(server.Settings());
  // As a reopened project leaves it: rows with old results.
  controller.Populate(RunServer::kTarget, server.List(3));
  for (int r = 1; r <= 3; ++r) model.SetCell(2, r, "old");
  QSignalSpy finished(&controller, &RunController::runFinished);

  // With Your URL empty, the rows already in the table are checked again and the given list is not
  // read. No rows are cleared, so no question is asked.
  controller.Start("", "ignored.example\n");

  QVERIFY(prompts.confirmations.isEmpty());
  QVERIFY(prompts.informations.isEmpty());
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
  QCOMPARE(model.TableRowCount(), 4);
  for (int r = 1; r <= 3; ++r) {
    QCOMPARE(std::string(model.Table().StoredCell(0, r)), std::string("."));
    QCOMPARE(model.GetCell(2, r), std::string("0"));
    // Looked up by URL because the sort at the end of a run may move rows.
    QVERIFY(FindRow(model, server.PageUrl(r)) != 0);
  }
  QCOMPARE(FindRow(model, "ignored.example"), 0);
}

void RunControllerTest::updateRowScrollsOnlyForward() {
  ResultsModel model;
  FakePrompts prompts;
  RunController controller(model, prompts);
  controller.Populate("example.com", "1\n2\n3\n4\n5\n6\n7\n8");
  QSignalSpy scrolls(&controller, &RunController::scrollRowIntoView);

  // Row 6 scrolls, 2 and 4 lie above the last row shown and do not, and 8 scrolls again. That
  // makes two signals, and the last shown row is 8.
  for (const int row : {6, 2, 4, 8}) {
    RowResult result{row,   true, "7", Link("http://example.com", "text"),
                     "Yes", "No", {},  std::nullopt, {}, {}};
    controller.WriteRow(result);
    QCOMPARE(std::string(model.Table().StoredCell(0, row)), std::string("."));
    QCOMPARE(model.GetCell(1, row), std::to_string(row));  // column 1 untouched
    QCOMPARE(model.GetCell(2, row), std::string("7"));
    QCOMPARE(model.GetCell(3, row), Link("http://example.com", "text"));
    QCOMPARE(model.GetCell(4, row), std::string("Yes"));
    QCOMPARE(model.GetCell(5, row), std::string("No"));
  }
  QCOMPARE(scrolls.count(), 2);
  QCOMPARE(scrolls.at(0).at(0).toInt(), 6);
  QCOMPARE(scrolls.at(1).at(0).toInt(), 8);
  QCOMPARE(controller.LastShownRow(), 8);
}

void RunControllerTest::sevenRowsGoThroughTheStripes() {
  RunServer server;
  // Row 1 is slow: with stripes, row 5 waits for it although rows 2-4 are done long before.
  server.Script(1, {.pageRank = "3", .pageDelay = 600ms, .anchor = "first"});
  server.Script(2, {.pageRank = "10", .pageDelay = 50ms, .anchor = "second", .nofollow = true});
  server.Script(3, {.pageRank = "0", .pageDelay = 50ms, .missing = true});
  server.Script(4, {.pageRank = "9", .pageDelay = 50ms, .anchor = "&lt;b&gt;bold&lt;/b&gt;"});
  server.Script(5, {.pageRank = "1", .anchor = "fifth"});
  server.Script(6, {.pageRank = "2", .anchor = "sixth"});
  server.Script(7, {.pageRank = "5", .anchor = "seventh"});
  Rig rig(server);
  auto& [model, prompts, controller, finished] = rig;
  QSignalSpy written(&controller, &RunController::rowWritten);
  QSignalSpy progress(&controller, &RunController::progressChanged);
  // The end of a run as the window sees it, in order.
  QStringList ending;
  connect(&controller, &RunController::runningChanged, this,
          [&](bool on) { ending << (on ? "running" : "idle"); });
  connect(&controller, &RunController::playChime, this, [&] { ending << "chime"; });
  connect(&controller, &RunController::showRowAtTop, this,
          [&](int row) { ending << QString("top %1").arg(row); });
  // Through rig: clang 14 cannot capture a structured binding.
  connect(&model, &ResultsModel::sortStateChanged, this, [&] {
    // Records only a change that leaves the table sorted by column 2, the PageRank sort that ends
    // a run.
    if (rig.model.Table().Sort().Column == 2) ending << "sorted";
  });
  connect(&controller, &RunController::runFinished, this, [&] { ending << "finished"; });

  controller.Start("target.example/", server.List(7));
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
  QCOMPARE(ending, (QStringList{"running", "idle", "chime", "top 1", "sorted", "finished"}));
  QVERIFY(progress.count() >= 2);
  // The arguments are the total and the rows done. The count starts at 0 and is set back to 0 when
  // the run is over, so the last signal is not (7, 7).
  QCOMPARE(progress.first(), (QVariantList{7, 0}));
  QCOMPARE(progress.last(), (QVariantList{7, 0}));
  for (const auto& step : progress) QVERIFY(step.at(1).toInt() >= 0 && step.at(1).toInt() <= 7);

  QVERIFY(server.MaxRowsInFlight() <= 4);
  QCOMPARE(written.count(), 7);
  // Four slots take every fourth row each, so the pairs are 1 and 5, 2 and 6, 3 and 7. Both times
  // come from the server's one clock and can be compared directly.
  for (int r = 1; r <= 3; ++r) {
    const auto next = server.FirstSeen(r + 4);
    const auto done = server.PageDone(r);
    QVERIFY(next && done);
    QVERIFY2(*next >= *done, qPrintable(QString("row %1 started at %2 us, row %3 done at %4 us")
                                            .arg(r + 4)
                                            .arg(*next)
                                            .arg(r)
                                            .arg(*done)));
  }
  QVERIFY(!controller.IsBusy(false));

  // Here row is the place in the list that was typed in, while the position in the vector is the
  // place in the table after the sort.
  struct Expected {
    int row;
    const char* rank;
    std::string link;
    const char* backlink;
    const char* follow;
  };
  const std::string target = RunServer::kTarget;
  const std::vector<Expected> expected = {
      {2, "10", Link(target, "second"), "Yes", "No"},
      {4, "9", Link(target, "&lt;b&gt;bold&lt;/b&gt;"), "Yes", "Yes"},
      {7, "5", Link(target, "seventh"), "Yes", "Yes"},
      {1, "3", Link(target, "first"), "Yes", "Yes"},
      {6, "2", Link(target, "sixth"), "Yes", "Yes"},
      {5, "1", Link(target, "fifth"), "Yes", "Yes"},
      {3, "0", Link(target, "not found"), "No", "Yes"},
  };
  QCOMPARE(model.TableRowCount(), 8);
  for (int r = 1; r <= 7; ++r) {
    const Expected& e = expected[static_cast<std::size_t>(r - 1)];
    QCOMPARE(model.GetCell(1, r), server.PageUrl(e.row));
    // Column 0 reads as the current position even though "." is stored, so after the sort it
    // counts 1 to 7 again.
    QCOMPARE(model.GetCell(0, r), std::to_string(r));
    QCOMPARE(std::string(model.Table().StoredCell(0, r)), std::string("."));
    QCOMPARE(model.GetCell(2, r), std::string(e.rank));
    QCOMPARE(model.GetCell(3, r), e.link);
    QCOMPARE(model.GetCell(4, r), std::string(e.backlink));
    QCOMPARE(model.GetCell(5, r), std::string(e.follow));
  }
  QCOMPARE(model.Table().Sort().Column, 2);
  QCOMPARE(model.Table().Sort().Direction, SortDirection::Descending);
}

void RunControllerTest::stopLetsRunningRowsFinish() {
  RunServer server;
  // The delay must be longer than the 1500 ms allowed for Stop below, or a Stop that waited for
  // the pages could still pass.
  for (int r = 1; r <= 10; ++r) server.Script(r, {.pageRank = "4", .pageDelay = 2000ms});
  Rig rig(server);
  auto& [model, prompts, controller, finished] = rig;
  QSignalSpy written(&controller, &RunController::rowWritten);

  controller.Start(RunServer::kTarget, server.List(10));
  // Four requested pages mean that every slot is in the middle of a row, with rows 5 to 10 not yet
  // begun.
  QTRY_COMPARE_WITH_TIMEOUT(server.PagesRequested(), 4, 5000);

  QElapsedTimer clock;
  clock.start();
  controller.Stop();
  // The running pages answer after 2 s.
  QVERIFY2(clock.elapsed() < 1500, "Stop must not wait for the running pages");
  // Stopping is only a request: the run stays busy until the four running rows have been written.
  QCOMPARE(finished.count(), 0);
  QVERIFY(controller.IsBusy(true));
  QCOMPARE(prompts.informations, QStringList{RunController::kBusyMessage});

  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
  // Rows were written by the event loop after Stop returned, before the run ended.
  QCOMPARE(written.count(), 4);
  QVERIFY(!controller.IsBusy(false));
  QCOMPARE(server.PagesRequested(), 4);

  // Checked rows first (PageRank "4"), then the six unstarted rows as Populate left them.
  QCOMPARE(model.TableRowCount(), 11);
  for (int r = 1; r <= 10; ++r) {
    if (r <= 4) {
      QCOMPARE(model.GetCell(2, r), std::string("4"));
      QCOMPARE(std::string(model.Table().StoredCell(0, r)), std::string("."));
      continue;
    }
    QCOMPARE(model.GetCell(2, r), std::string());
    QCOMPARE(model.GetCell(3, r), Link(RunServer::kTarget, "-"));
    QCOMPARE(model.GetCell(4, r), std::string());
    QVERIFY(model.Table().StoredCell(0, r) != ".");
  }
  // FindRow gives 0 for a missing URL, so this checks both that each unstarted row is still there
  // and that it comes after the four checked ones. Their order among themselves is left open.
  for (int r = 5; r <= 10; ++r) QVERIFY(FindRow(model, server.PageUrl(r)) >= 5);
}

void RunControllerTest::clearDuringRunEndsTheRun() {
  RunServer server;
  for (int r = 1; r <= 8; ++r) server.Script(r, {.pageDelay = 300ms});
  Rig rig(server);
  auto& [model, prompts, controller, finished] = rig;

  controller.Start(RunServer::kTarget, server.List(8));
  QTRY_COMPARE_WITH_TIMEOUT(server.PagesRequested(), 4, 5000);
  model.ResetToPlaceholder();  // what Clear does

  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
  QVERIFY(!controller.IsBusy(false));
  // Results that arrive after the clear must not bring rows back, so only the header and the empty
  // row remain.
  QCOMPARE(model.TableRowCount(), 2);
  // Still the four pages of the first rows: the slots did not go on to rows 5 to 8.
  QCOMPARE(server.PagesRequested(), 4);
}

void RunControllerTest::twoHundredRowsAllFilled() {
  RunServer server;
  const char* ranks[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  // The remainder runs through 0 to 10, so row 10 gets "10", row 11 gets "0" and row 200 gets "2".
  // Every rank occurs many times, which tests the sort with equal values.
  for (int r = 1; r <= 200; ++r) server.Script(r, {.pageRank = ranks[r % 11]});
  Rig rig(server);
  auto& [model, prompts, controller, finished] = rig;

  controller.Start(RunServer::kTarget, server.List(200));
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);

  QVERIFY(server.MaxRowsInFlight() <= 4);
  QCOMPARE(model.TableRowCount(), 201);
  std::vector<std::string> column2;
  for (int r = 1; r <= 200; ++r) {
    QCOMPARE(std::string(model.Table().StoredCell(0, r)), std::string("."));
    QCOMPARE(model.GetCell(3, r), Link(RunServer::kTarget, "a link"));
    QCOMPARE(model.GetCell(4, r), std::string("Yes"));
    QCOMPARE(model.GetCell(5, r), std::string("Yes"));
    // Collected in table order for the check below. Equal neighbours pass the strict comparison,
    // but an empty cell would make std::stoi throw, so each row must hold a number.
    column2.push_back(model.GetCell(2, r));
  }
  // PageRank compares as a number: "10", "9" ... "0".
  QVERIFY(std::is_sorted(
      column2.begin(), column2.end(),
      [](const std::string& a, const std::string& b) { return std::stoi(a) > std::stoi(b); }));
  QCOMPARE(column2.front(), std::string("10"));
  QCOMPARE(column2.back(), std::string("0"));
}

void RunControllerTest::destroyingDuringRunEndsQuickly() {
  TestServer server;
  server.Handle([](const Request&) { return Action::Silence(); });
  ResultsModel model;
  FakePrompts prompts;
  // Held by pointer so that the test can destroy it at a chosen moment and time just that.
  auto controller = std::make_unique<RunController>(model, prompts);
  CheckSettings settings;
  settings.pageRankHost = server.Url("");
  controller->SetSettings(settings);  // the program's long time-outs
  std::string list;
  for (int r = 1; r <= 6; ++r) list += server.Url("/row" + std::to_string(r) + ".html") + "\n";

  controller->Start("example.com", list);
  // Destroying it earlier could find idle slots and prove nothing. Six rows are given so that two
  // are still waiting when the controller goes.
  QVERIFY(server.WaitForRequests(4, 5s));
  QElapsedTimer clock;
  clock.start();
  controller.reset();
  // Nothing would answer for the program's long time-outs; a sanitized build on a loaded machine
  // gets room.
  QVERIFY2(clock.elapsed() < 5000, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
}

// A host that answers 429 with Retry-After is left alone for that long, while the other slots go on
// with another host's rows.
void RunControllerTest::aHostAskingToWaitGetsNothingMeanwhile() {
  TestServer server;
  std::mutex mutex;
  bool refused = false;
  server.Handle([&](const Request& r) {
    if (r.Path() == "/tbr") return Action::Ok("Rank_1:1:1");
    // rfind from position 0 tests for a prefix. Only the first page request to this host is
    // refused; the flag is locked because several slots can be asking at once.
    if (r.Header("Host")->rfind("h1.", 0) == 0) {
      const std::lock_guard lock(mutex);
      if (!refused) {
        refused = true;
        return Action::Http(429, "", {"Retry-After: 2"});
      }
    }
    return Action::Ok("<a href=\"http://target.example/\">a link</a>");
  });
  // Rows 1 and 5 in slot 1's stripe are on the host that asks to wait; the rest on another.
  const std::string port = std::to_string(server.Port());
  std::string list;
  for (int r = 1; r <= 8; ++r) {
    // Row 5 shares both the slot and the host of row 1, so it must not slip in while the host is
    // waiting.
    const std::string host = (r == 1 || r == 5) ? "h1" : "h2";
    list += "http://" + host + ".localhost:" + port + "/row" + std::to_string(r) + ".html\n";
  }
  ResultsModel model;
  FakePrompts prompts;
  RunController controller(model, prompts);
  CheckSettings settings = test::QuickCheckSettings(server);
  controller.SetSettings(settings);
  QSignalSpy finished(&controller, &RunController::runFinished);
  controller.Start("http://target.example/", list);
  // The wait cannot miss the signal, since the run ends from the event loop and that does not turn
  // until here.
  QVERIFY(finished.wait(20000));

  std::vector<std::chrono::steady_clock::time_point> toFirstHost;
  // PageRank queries are left out: they are not page requests to the host that asked to wait.
  for (const Request& r : server.Requests())
    if (r.Path() != "/tbr" && r.Header("Host")->rfind("h1.", 0) == 0)
      toFirstHost.push_back(r.received);
  QVERIFY(toFirstHost.size() >= 2);
  // The first entry is the refused request and the second the next one to that host. The host
  // asked for 2 s; 100 ms are allowed for timing.
  QVERIFY(toFirstHost[1] - toFirstHost[0] >= 1900ms);
  // Row 1 can only say "Yes" if its page was asked for again after the 429.
  for (int r = 1; r < model.TableRowCount(); ++r) QCOMPARE(model.GetCell(4, r), std::string("Yes"));
}

// A run opens the imported ranks itself: where the toolbar gives nothing, a page on a ranked
// domain gets its score; the toolbar's own ranks stay first. "*.localhost" names reach the local
// server, and the Public Suffix List takes "localhost" for a top-level domain like any unknown one.
void RunControllerTest::ranksFromTheInstalledStore() {
  test::ScratchFolder data;
  // Must come before InstalledRankStorePath is called, so that the store goes into the scratch
  // folder.
  const test::ScopedEnv dataHome("XDG_DATA_HOME", data.Path());
  RankStoreBuilder ranks;
  ranks.Add("site.localhost", 100);
  InstallRankStore(ranks, InstalledRankStorePath(), {});

  RunServer server;
  server.Script(1, RowScript{""});
  server.Script(2, RowScript{"4"});
  server.Script(3, RowScript{""});
  const std::string port = std::to_string(server.Raw().Port());
  // Row 1 is on a subdomain and must be matched to the stored "site.localhost". Row 2 is on the
  // stored domain itself but has a toolbar rank, and row 3 is on a domain that the store does not
  // list.
  const std::vector<std::string> urls = {"http://www.site.localhost:" + port + "/row1.html",
                                         "http://site.localhost:" + port + "/row2.html",
                                         "http://other.localhost:" + port + "/row3.html"};
  ResultsModel model;
  FakePrompts prompts;
  RunController controller(model, prompts);
  controller.SetSettings(server.Settings());
  QSignalSpy finished(&controller, &RunController::runFinished);
  controller.Start(RunServer::kTarget, urls[0] + "\n" + urls[1] + "\n" + urls[2]);
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
  QVERIFY(prompts.asked.isEmpty());
  // The three sources in turn: "8" from the store, "4" from the toolbar although the store has a
  // score for that domain, and "0" where neither has one.
  QCOMPARE(model.GetCell(2, FindRow(model, urls[0])), std::string("8"));
  QCOMPARE(model.GetCell(2, FindRow(model, urls[1])), std::string("4"));
  QCOMPARE(model.GetCell(2, FindRow(model, urls[2])), std::string("0"));
  QCOMPARE(model.GetCell(4, FindRow(model, urls[0])), std::string("Yes"));
}

void RunControllerTest::unusableRanksAreToldAndLeftOut() {
  test::ScratchFolder data;
  const test::ScopedEnv dataHome("XDG_DATA_HOME", data.Path());
  // The scratch folder is new, so the data folder has to be made before a file can be written into
  // it.
  std::filesystem::create_directories(DataFolder());
  test::WriteBytes(InstalledRankStorePath(), "not a store");

  RunServer server;
  server.Script(1, RowScript{""});
  ResultsModel model;
  FakePrompts prompts;
  RunController controller(model, prompts);
  controller.SetSettings(server.Settings());
  QSignalSpy finished(&controller, &RunController::runFinished);
  const std::string url =
      "http://site.localhost:" + std::to_string(server.Raw().Port()) + "/row1.html";
  controller.Start(RunServer::kTarget, url);
  QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
  // The user is told once and the run still goes to its end; the row gets "0" as if no ranks had
  // been imported.
  QCOMPARE(prompts.asked.size(), 1);
  QVERIFY2(prompts.asked[0].startsWith("error: The imported PageRank data cannot be used"),
           qPrintable(prompts.asked[0]));
  QVERIFY(prompts.asked[0].contains(QString::fromStdString(InstalledRankStorePath())));
  QCOMPARE(model.GetCell(2, FindRow(model, url)), std::string("0"));
}

}  // namespace corvenna

// Gives the tests an event loop without needing a display. The moc file is included after it
// because a class with Q_OBJECT that is defined in a source file needs its generated code in the
// same file.
QTEST_GUILESS_MAIN(corvenna::RunControllerTest)
#include "RunControllerTest.moc"
