// The window's view of the link history corvenna-check keeps: View → History's chart and events
// for a project checked three times, an event that selects its row, and the rows' hints.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QLineSeries>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <memory>

#include "cli/CheckCommand.h"
#include "cli/CheckOptions.h"
#include "engine/HistoryHint.h"
#include "engine/ResultsModel.h"
#include "gui/HistoryDialog.h"
#include "gui/MainForm.h"
#include "gui/ResultsView.h"
#include "support/FakeWindowServices.h"
#include "support/TestDataHome.h"
#include "support/TestFiles.h"
#include "support/TestServer.h"
#include "support/WindowSandbox.h"

using namespace corvenna;
using namespace corvenna::test;

namespace {

// The server writes this into its anchors and Check() passes it as the target, so both must stay
// the same string; the chart's title is compared with it too.
constexpr const char* kTarget = "http://my.test/";

}  // namespace

class HistoryViewTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void hintSaysWhenTheLinkWasSeen_data();
  void hintSaysWhenTheLinkWasSeen();
  void historyOfAProjectCheckedThreeTimes();

 private:
  // One run of corvenna-check as the shell would start it, on the test's server.
  int Check(const QStringList& lists, const QString& rerun);
  QString Path(const QString& name) const { return scratch_.filePath(name); }

  QTemporaryDir scratch_;
  TestDataHome dataHome_;
  TestServer server_;
  // The handler reads this at each request, so a new value counts from the next run without
  // installing the handler again.
  std::atomic<bool> pageLinks_{true};  // whether /a links to the target now
  FakePrompts prompts_;
  FakeLinks links_;
  FakeChime chime_;
  FakeDialogs dialogs_;
};

void HistoryViewTest::initTestCase() {
  QVERIFY(test::KeepWindowInside(scratch_));
  // The PageRank query is matched first, since the last return would otherwise answer it with
  // HTML. /b gets the link in every run; only /a depends on pageLinks_.
  server_.Handle([this](const Request& request) {
    if (request.target.rfind("/tbr?", 0) == 0) return Action::Ok("Rank_1:1:2");
    if (request.Path() == "/a" && !pageLinks_) return Action::Ok("<p>no link</p>");
    return Action::Ok(std::string("<a href=\"") + kTarget + "\">Hello</a>");
  });
}

// QtTest calls this before each test function and each data row. Runs left in the history by an
// earlier test would add points to the chart and events to the list.
void HistoryViewTest::init() {
  dataHome_.Renew();
}

// Runs the command to its end and returns its exit status. With an empty rerun it starts a project
// from the target and the lists; otherwise it gives neither, and the target and links have to come
// from the project. Both kinds write project.csv, so a rerun replaces the file it has read.
int HistoryViewTest::Check(const QStringList& lists, const QString& rerun) {
  CheckOptions options;
  if (rerun.isEmpty()) {
    options.target = kTarget;
    options.listFiles = lists;
  } else {
    options.rerunProject = rerun;
  }
  options.projectOut = Path("project.csv");
  options.pageRankHost = QString::fromStdString(server_.Url(""));
  options.confirmDelayMs = 0;
  options.quiet = true;
  // The command gets temporary files for its output, which vanish when closed. They may be closed
  // only after Run() has returned, as the command writes through these pointers.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  CheckCommand command(options, stdin, out, err);
  const int status = command.Run();
  std::fclose(out);
  std::fclose(err);
  return status;
}

void HistoryViewTest::hintSaysWhenTheLinkWasSeen_data() {
  QTest::addColumn<QString>("firstSeen");
  QTest::addColumn<QString>("lastSeen");
  QTest::addColumn<QString>("lostAt");
  QTest::addColumn<QString>("hint");
  // Noon UTC is the same day in every time zone the machine may be in but the farthest.
  const QString today = QDateTime(QDate::currentDate(), QTime(12, 0)).toUTC().toString(Qt::ISODate);
  // Only the last date is relative to the day of the test; a fixed one could not give "today".
  QTest::newRow("linked") << "2026-10-03T12:00:00Z" << today << ""
                          << "linked since 3 Oct 2026, last seen today";
  QTest::newRow("seen before") << "2026-10-03T12:00:00Z"
                               << "2026-11-20T12:00:00Z"
                               << ""
                               << "linked since 3 Oct 2026, last seen 20 Nov 2026";
  // A loss outranks the other two dates: the hint names 12 Dec and the reason, and leaves out 3
  // Oct and 1 Dec.
  QTest::newRow("lost") << "2026-10-03T12:00:00Z"
                        << "2026-12-01T12:00:00Z"
                        << "2026-12-12T12:00:00Z"
                        << "lost on 12 Dec 2026 (link removed)";
  QTest::newRow("never linked") << ""
                                << ""
                                << ""
                                << "";
}

void HistoryViewTest::hintSaysWhenTheLinkWasSeen() {
  QFETCH(QString, firstSeen);
  QFETCH(QString, lastSeen);
  QFETCH(QString, lostAt);
  QFETCH(QString, hint);
  // The reason is set only together with a loss date, and comes back in the hint's brackets.
  const LinkDates dates{firstSeen.toStdString(), lastSeen.toStdString(), lostAt.toStdString(),
                        lostAt.isEmpty() ? "" : "link removed"};
  QCOMPARE(LinkHistoryHint(dates, QDate::currentDate()), hint);
}

void HistoryViewTest::historyOfAProjectCheckedThreeTimes() {
  QByteArray list;
  for (const char* path : {"/a", "/b"}) list += QByteArray::fromStdString(server_.Url(path)) + "\n";
  QVERIFY(WriteWholeFile(Path("list.txt"), list));
  // Linked, then /a without its link, then /a linked again.
  pageLinks_ = true;
  // Status 0 is expected of all three runs, so a lost link does not count as a failure of the
  // command.
  QCOMPARE(Check({Path("list.txt")}, {}), 0);
  pageLinks_ = false;
  QCOMPARE(Check({}, Path("project.csv")), 0);
  pageLinks_ = true;
  QCOMPARE(Check({}, Path("project.csv")), 0);

  // The window is made after the runs and does none itself, so what it shows of them comes from
  // what they stored.
  TfrmMain window(WindowServices{&prompts_, &links_, &chime_, &dialogs_});
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // The path must be waiting before the action is triggered, because the fake hands it out in
  // place of a file dialog.
  prompts_.files = {Path("project.csv")};
  window.findChild<QAction*>("actOpenProject")->trigger();
  QCOMPARE(window.Model().rowCount(), 2);
  // Each row's hint gives its link's dates.
  for (int r = 0; r < 2; ++r)
    QCOMPARE(window.Model().index(r, 0).data(ResultsModel::HistoryHintRole).toString(),
             QString("linked since today, last seen today"));

  window.findChild<QAction*>("actHistory")->trigger();
  auto* dialog = window.findChild<HistoryDialog*>("dlgHistory");
  QVERIFY(dialog);
  auto* chartView = dialog->findChild<QChartView*>("chHistory");
  QVERIFY(chartView);
  QCOMPARE(chartView->chart()->title(), QString(kTarget));
  std::map<QString, QList<qreal>> counts;
  for (QAbstractSeries* series : chartView->chart()->series()) {
    auto* line = qobject_cast<QLineSeries*>(series);
    QVERIFY(line);
    // Points are gathered by line name in the order of the runs, one y value for each run.
    for (const QPointF& point : line->points()) counts[line->name()] << point.y();
  }
  // The first run links both pages (2 linked, 0 lost), the second finds only /b (1 and 1), and the
  // third has both again (2 and 0).
  QCOMPARE(counts["Linked"], (QList<qreal>{2, 1, 2}));
  QCOMPARE(counts["Lost"], (QList<qreal>{0, 1, 0}));
  QCOMPARE(counts["Not checked"], (QList<qreal>{0, 0, 0}));
  // Looking up a missing name would have added an empty list and failed its comparison above, so a
  // size of 3 shows that there is no further line.
  QCOMPARE(counts.size(), std::size_t{3});

  // The events, oldest first: both links found, /a lost, /a found again.
  auto* events = dialog->findChild<QTableWidget*>("tblHistoryEvents");
  QVERIFY(events);
  QCOMPARE(events->rowCount(), 4);
  QStringList kinds;
  for (int r = 0; r < events->rowCount(); ++r) kinds << events->item(r, 1)->text();
  QCOMPARE(kinds, (QStringList{"found", "found", "lost", "found"}));
  QVERIFY(events->item(2, 2)->text().endsWith("/a"));

  // Clicking the loss selects its row in the table.
  events->scrollToItem(events->item(2, 1));
  // Item rectangles are in viewport coordinates, so the click goes to the viewport. Without the
  // scroll before it, the centre could lie outside the visible part.
  QTest::mouseClick(events->viewport(), Qt::LeftButton, {},
                    events->visualItemRect(events->item(2, 1)).center());
  auto* view = window.findChild<ResultsView*>();
  QVERIFY(view);
  const QModelIndexList selected = view->selectionModel()->selectedRows();
  QCOMPARE(selected.size(), 1);
  QVERIFY(selected.first().siblingAtColumn(1).data().toString().endsWith("/a"));
}

QTEST_MAIN(HistoryViewTest)
#include "HistoryViewTest.moc"
