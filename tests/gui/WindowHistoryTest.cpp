// The window's own runs in the link history corvenna-check shares: what a run records, the `lost`
// a page that was down would hide, a damaged store, and the setting that leaves the history out.
#include <sqlite3.h>
#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>

#include "core/check/RunSetup.h"
#include "core/history/HistorySession.h"
#include "core/history/HistoryStore.h"
#include "engine/ResultsModel.h"
#include "engine/RunController.h"
#include "gui/HistoryDialog.h"
#include "gui/MainForm.h"
#include "support/FakeWindowServices.h"
#include "support/TestDataHome.h"
#include "support/TestFiles.h"
#include "support/TestServer.h"
#include "support/WindowSandbox.h"

using namespace corvenna;
using namespace corvenna::test;

namespace {

// Run types this into `e1`, the server's default page links to it and the store is asked for it,
// so one constant keeps the three in step.
constexpr const char* kTarget = "http://my.test/";

// What the page /a answers at the next run.
enum class Page { Linked, Down, Unlinked };

}  // namespace

// Lets a `QList<Page>` travel in the QVariant behind a test data column. The macro has to stand at
// global scope, hence its place below the unnamed namespace.
Q_DECLARE_METATYPE(QList<Page>)

class WindowHistoryTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void aWindowRunIsRecorded();
  void checkedRowsAreWrittenWhileAPageHangs();
  void changesComeFromTheHistory_data();
  void changesComeFromTheHistory();
  void aDamagedStoreIsKeptAsideAndTold();
  void aHeldStoreNeitherFreezesNorStops();
  void historySettingOffWritesNothing();

 private:
  // findChild gives null unless both the type and the object name match, and most callers use the
  // result unchecked, so the names passed here must follow the window's own.
  template <typename T>
  T* Find(const char* name) const {
    return window_->findChild<T*>(QString::fromLatin1(name));
  }
  void MakeWindow();
  // A run of the list typed in (or, with an empty list, of the rows in the table) to its end.
  void Run(const QString& list);
  QString PageUrl(const char* path) const { return QString::fromStdString(server_.Url(path)); }

  QTemporaryDir scratch_;
  TestDataHome dataHome_;
  TestServer server_;
  // Set by a test between runs and read by the server's handler for each request to /a. Being
  // atomic, it may be read on another thread than the one that sets it.
  std::atomic<Page> page_{Page::Linked};
  FakePrompts prompts_;
  FakeLinks links_;
  FakeChime chime_;
  FakeDialogs dialogs_;
  // Declared last, so destroyed first: the window holds pointers to the four fakes above and must
  // not outlive them.
  std::unique_ptr<TfrmMain> window_;
};

void WindowHistoryTest::initTestCase() {
  QVERIFY(test::KeepWindowInside(scratch_));
  server_.Handle([this](const Request& request) {
    if (request.target.rfind("/tbr?", 0) == 0) return Action::Ok("Rank_1:1:2");
    if (request.Path() == "/hang") return Action::Silence();
    if (request.Path() == "/a" && page_ == Page::Down) return Action::Http(404);
    if (request.Path() == "/a" && page_ == Page::Unlinked) return Action::Ok("<p>no link</p>");
    return Action::Ok(std::string("<a href=\"") + kTarget + "\">Hello</a>");
  });
}

// QTestLib calls this before each test and each data row, so every one begins with no recorded
// runs, no saved settings and fakes that remember nothing.
void WindowHistoryTest::init() {
  dataHome_.Renew();
  QSettings().clear();
  prompts_ = FakePrompts();
  dialogs_ = FakeDialogs();
  page_ = Page::Linked;
}

// Runs even after a failed check, so the window is gone before the next init replaces the fakes'
// contents.
void WindowHistoryTest::cleanup() {
  window_.reset();
}

void WindowHistoryTest::MakeWindow() {
  window_ = std::make_unique<TfrmMain>(WindowServices{&prompts_, &links_, &chime_, &dialogs_});
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  CheckSettings settings = window_->Controller().Settings();
  settings.pageRankHost = server_.Url("");
  // Menu preferences call this wait the lost delay. At zero, the runs that find a link missing do
  // not have to sit it out.
  settings.confirmDelay = std::chrono::milliseconds(0);
  window_->Controller().SetSettings(settings);
}

void WindowHistoryTest::Run(const QString& list) {
  Find<QLineEdit>("e1")->setText(list.isEmpty() ? QString() : QString(kTarget));
  Find<QPlainTextEdit>("m1")->setPlainText(list);
  // Both spies exist before the click, so a signal sent early in the run is still counted.
  QSignalSpy finished(&window_->Controller(), &RunController::runFinished);
  QSignalSpy recorded(&window_->Controller(), &RunController::historyRecorded);
  QTest::mouseClick(Find<QPushButton>("bStart"), Qt::LeftButton);
  QVERIFY(finished.wait(30000));
  // The record may arrive before or after the end of the run. QSignalSpy::wait looks only for a
  // new signal, so it is called only when none has been counted yet. With the history switched off
  // no record is awaited.
  if (window_->Controller().KeepsHistory()) QVERIFY(recorded.count() > 0 || recorded.wait(30000));
}

void WindowHistoryTest::aWindowRunIsRecorded() {
  MakeWindow();
  Run(PageUrl("/a") + "\n" + PageUrl("/b"));
  ResultsModel& model = window_->Model();
  QCOMPARE(model.rowCount(), 2);
  // The rows' hints read the history the run wrote.
  for (int r = 0; r < 2; ++r)
    QCOMPARE(model.index(r, 0).data(ResultsModel::HistoryHintRole).toString(),
             QString("linked since today, last seen today"));

  {
    // The inner block closes this reader before the second run writes to the same store.
    const std::unique_ptr<HistoryStore> store =
        HistoryStore::OpenToRead(HistoryStorePath(), std::chrono::seconds(5));
    const std::vector<RunSummary> runs = store->Runs("");
    QCOMPARE(runs.size(), std::size_t{1});
    QCOMPARE(runs[0].source, std::string("the list typed in the window"));
    QVERIFY(!runs[0].started.empty());
    QVERIFY(!runs[0].finished.empty());
    // Both /a and /b carry the link and neither was known before, so the one run counts 2 linked
    // and 2 newly found.
    QCOMPARE(store->Runs(kTarget).at(0).counts.linked, 2);
    QCOMPARE(store->Runs(kTarget).at(0).counts.found, 2);
    const std::vector<HistoryEvent> events = store->LatestEvents("", 10);
    QCOMPARE(events.size(), std::size_t{2});
    for (const HistoryEvent& event : events) {
      QCOMPARE(event.kind, std::string("found"));
      QCOMPARE(event.run, runs[0].id);
    }
    const std::optional<LinkRecord> link = store->Find(kTarget, server_.Url("/a"));
    QVERIFY(link);
    QVERIFY(!link->firstSeen.empty());
    // After a single run the first and the last sighting are the same moment.
    QCOMPARE(link->lastSeen, link->firstSeen);
    QVERIFY(link->lostAt.empty());
  }

  // A History view left open shows the next run, a project's, once it is written.
  window_->findChild<QAction*>("actHistory")->trigger();
  auto* chartView = window_->findChild<HistoryDialog*>("dlgHistory")->findChild<QChartView*>();
  QVERIFY(chartView);
  // Reads the heights of the line named "Linked", one point for each run shown. It is called again
  // after the second run, to see whether the open dialog has followed.
  const auto linkedCounts = [&] {
    QList<qreal> counts;
    for (QAbstractSeries* series : chartView->chart()->series())
      if (auto* line = qobject_cast<QLineSeries*>(series); line && line->name() == "Linked")
        for (const QPointF& point : line->points()) counts << point.y();
    return counts;
  };
  QCOMPARE(linkedCounts(), (QList<qreal>{2}));
  // Saving the typed list and opening it again turns it into a project, so the next run is
  // recorded under the file's path and no longer as a typed list.
  const QString project = scratch_.filePath("project.csv");
  prompts_.files = {project};
  window_->findChild<QAction*>("actSaveProject")->trigger();
  prompts_.files = {project};
  window_->findChild<QAction*>("actOpenProject")->trigger();
  page_ = Page::Unlinked;
  // Now /a has lost its link while /b still has it, so the line goes from 2 to 1.
  Run({});
  QCOMPARE(linkedCounts(), (QList<qreal>{2, 1}));
  const std::unique_ptr<HistoryStore> store =
      HistoryStore::OpenToRead(HistoryStorePath(), std::chrono::seconds(5));
  QCOMPARE(store->Runs("").back().source, QFileInfo(project).absoluteFilePath().toStdString());
  const std::optional<LinkRecord> lost = store->Find(kTarget, server_.Url("/a"));
  QVERIFY(lost && !lost->lostAt.empty());
}

// A run whose last page hangs gets no more rows to write the checked ones with: they are written
// once they have waited their time all the same.
void WindowHistoryTest::checkedRowsAreWrittenWhileAPageHangs() {
  MakeWindow();
  Find<QLineEdit>("e1")->setText(kTarget);
  Find<QPlainTextEdit>("m1")->setPlainText(PageUrl("/a") + "\n" + PageUrl("/hang"));
  QTest::mouseClick(Find<QPushButton>("bStart"), Qt::LeftButton);
  const auto written = [this] {
    if (!QFile::exists(QString::fromStdString(HistoryStorePath()))) return false;
    try {
      const std::unique_ptr<HistoryStore> store =
          HistoryStore::OpenToRead(HistoryStorePath(), std::chrono::seconds(5));
      return store && store->Find(kTarget, server_.Url("/a")).has_value();
    } catch (const HistoryError&) {
      return false;  // not made whole yet
    }
  };
  QTRY_VERIFY_WITH_TIMEOUT(written(), 30000);
  QVERIFY(window_->Controller().IsBusy(false));
}

void WindowHistoryTest::changesComeFromTheHistory_data() {
  QTest::addColumn<QList<Page>>("pages");
  QTest::addColumn<QString>("change");
  QTest::addColumn<QString>("lastEvent");
  // The table's cells of a page that was down read as not linked: only the history knows better.
  QTest::newRow("gone while the page was down")
      << QList<Page>{Page::Linked, Page::Down, Page::Unlinked} << "lost"
      << "lost";
  // The link was there before and after the outage, so the row shows no change, although the
  // page's return is itself an event.
  QTest::newRow("back with its link") << QList<Page>{Page::Linked, Page::Down, Page::Linked} << ""
                                      << "page-back";
  // No outage in between: two runs are enough, and the result must equal that of the first row.
  QTest::newRow("gone at once") << QList<Page>{Page::Linked, Page::Unlinked} << "lost"
                                << "lost";
  QTest::newRow("found after a page down")
      << QList<Page>{Page::Unlinked, Page::Down, Page::Linked} << "found"
      << "found";
}

// The first page state is run from the typed list, each later one from the rows already in the
// table. Linked, Down, Unlinked thus makes three runs in the store, with the change judged after
// the last.
void WindowHistoryTest::changesComeFromTheHistory() {
  QFETCH(QList<Page>, pages);
  QFETCH(QString, change);
  QFETCH(QString, lastEvent);
  MakeWindow();
  page_ = pages.first();
  Run(PageUrl("/a"));
  for (qsizetype i = 1; i < pages.size(); ++i) {
    page_ = pages[i];
    Run({});
  }
  QCOMPARE(window_->Model().index(0, 0).data(ResultsModel::ChangeRole).toString(), change);
  const std::unique_ptr<HistoryStore> store =
      HistoryStore::OpenToRead(HistoryStorePath(), std::chrono::seconds(5));
  QCOMPARE(store->Runs("").size(), std::size_t(pages.size()));
  // Events come oldest first, so the last one belongs to the final run.
  QCOMPARE(QString::fromStdString(store->LatestEvents("", 10).back().kind), lastEvent);
}

void WindowHistoryTest::aDamagedStoreIsKeptAsideAndTold() {
  const QString folder = dataHome_.Path() + "/corvenna";
  QVERIFY(QDir().mkpath(folder));
  // An SQLite database begins with a fixed header text, which 4096 times 'x' cannot match, so the
  // file cannot be opened as a store.
  const QByteArray garbage(4096, 'x');
  QVERIFY(WriteWholeFile(folder + "/history.sqlite", garbage));
  MakeWindow();
  Run(PageUrl("/a"));
  // The run went on: its row was checked, and no box stopped it.
  QCOMPARE(window_->Model().GetCell(4, 1), std::string("Yes"));
  QVERIFY(prompts_.asked.isEmpty());
  const QString message = window_->statusBar()->currentMessage();
  QVERIFY2(message.contains("cannot be read") && message.contains("history.sqlite.damaged-"),
           qPrintable(message));
  const QStringList aside = QDir(folder).entryList({"history.sqlite.damaged-*"}, QDir::Files);
  QCOMPARE(aside.size(), 1);
  // The file set aside must hold the same bytes as before: it is moved out of the way, not
  // repaired or emptied.
  QCOMPARE(ReadWholeFile(folder + "/" + aside.first()), garbage);
  // A new history began with the run.
  const std::unique_ptr<HistoryStore> store =
      HistoryStore::OpenToRead(HistoryStorePath(), std::chrono::seconds(5));
  QCOMPARE(store->Runs("").size(), std::size_t{1});
}

// Another process holds the store in a write transaction past the run's wait for it: the window
// keeps answering meanwhile, and the run goes on without the history.
void WindowHistoryTest::aHeldStoreNeitherFreezesNorStops() {
  // This first run creates the store. The holder below opens it without the create flag and would
  // fail on a missing file.
  MakeWindow();
  Run(PageUrl("/a"));
  sqlite3* holder = nullptr;
  QCOMPARE(sqlite3_open_v2(HistoryStorePath().c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr),
           SQLITE_OK);
  // Closing the connection rolls back its open transaction, so the 'held' row is never kept. The
  // closer does this on an early return too.
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(holder, sqlite3_close_v2);
  // BEGIN IMMEDIATE takes the write lock at once, and with no COMMIT it stays taken for the whole
  // of the run below.
  QCOMPARE(sqlite3_exec(holder,
                        "BEGIN IMMEDIATE; INSERT INTO runs(started, source) "
                        "VALUES('held', 'test')",
                        nullptr, nullptr, nullptr),
           SQLITE_OK);

  // The longest the event loop went without turning, over the run.
  QElapsedTimer sinceTurn;
  // Each tick records the time since the one before: about 20 ms while the loop turns, but some
  // 5000 ms after a block of five seconds.
  qint64 longestStill = 0;
  QTimer turns;
  turns.setInterval(20);
  connect(&turns, &QTimer::timeout, this,
          [&] { longestStill = std::max(longestStill, sinceTurn.restart()); });
  sinceTurn.start();
  turns.start();
  // Run returns only after the history's signal, so this time includes the wait for the locked
  // store.
  QElapsedTimer run;
  run.start();
  Run({});
  turns.stop();
  const QString message = window_->statusBar()->currentMessage();
  QVERIFY2(message.contains("held by another process"), qPrintable(message));
  // The run waited for the store, without the window waiting with it; a sanitized build on a
  // loaded machine gets room.
  QVERIFY(run.elapsed() >= 4000);
  // The limit lies well below the 4000 ms the run must take, so a window that waited along with
  // the run would fail here.
  QVERIFY2(longestStill < 2000, qPrintable(QString("still for %1 ms").arg(longestStill)));
  QCOMPARE(window_->Model().GetCell(4, 1), std::string("Yes"));
  QVERIFY(prompts_.asked.isEmpty());
}

void WindowHistoryTest::historySettingOffWritesNothing() {
  MakeWindow();
  RunPreferences off;
  off.keepHistory = false;
  dialogs_.preferencesAnswer = off;
  window_->findChild<QAction*>("actSettings")->trigger();
  // On until turned off.
  QCOMPARE(dialogs_.shownPreferences.size(), 1);
  // The fake dialog notes the preferences it was opened with, before its answer is applied: this
  // is the default, not the new choice.
  QVERIFY(dialogs_.shownPreferences.first().keepHistory);
  QVERIFY(!window_->Controller().KeepsHistory());
  // Kept for the next start.
  QVERIFY(!LoadRunPreferences().keepHistory);
  Run(PageUrl("/a"));
  QCOMPARE(window_->Model().GetCell(4, 1), std::string("Yes"));
  // The data folder was renewed in init, so a file found here could only come from this window.
  QVERIFY(!QFile::exists(QString::fromStdString(HistoryStorePath())));
}

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(WindowHistoryTest)
#include "WindowHistoryTest.moc"
