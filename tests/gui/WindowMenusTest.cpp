// The menu bar's commands, driven as a user would through the window's dialogs, against local
// servers and files only.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/CheckCommand.h"
#include "cli/CheckOptions.h"
#include "core/pagerank/RankImport.h"
#include "core/pagerank/RankStoreLocation.h"
#include "engine/ResultsModel.h"
#include "engine/RunController.h"
#include "gui/MainForm.h"
#include "gui/ResultsView.h"
#include "support/DomainRanksFile.h"
#include "support/FakeWindowServices.h"
#include "support/NetTestUtil.h"
#include "support/QtTestData.h"
#include "support/TestServer.h"
#include "support/WindowSandbox.h"

using namespace corvenna;
using namespace corvenna::test;

namespace {

// The file name matters as much as the content: the release shown in the window is the part before
// "-domain-ranks.txt.gz". The same name is used for the local copy of the file.
constexpr const char* kRanksPath = "/cc-main-2025-sep-oct-nov-domain-ranks.txt.gz";
// Same file name under another folder, so the handler can tell the slow download from the quick
// one.
constexpr const char* kSlowRanksPath = "/slow/cc-main-2025-sep-oct-nov-domain-ranks.txt.gz";
constexpr const char* kRelease = "cc-main-2025-sep-oct-nov";
// Each line pairs a domain with its position. The position decides the score a page of that domain
// gets, so the expected ranks in importThenRunUsesTheRanks depend on these numbers.
const std::vector<RankLine> kRanks = {
    {"example.com", 1},        // 10
    {"example.org", 100},      // 8
    {"example.co.uk", 10'000}  // 5
};

std::string Content(const QString& path) {
  return ReadBytes(path.toStdString());
}

}  // namespace

// Each test builds a real window whose dialogs, prompts, links and sounds are fakes. A test first
// sets what a fake will answer, then triggers an action or clicks the start button, waits for the
// signal that ends the work, and reads the fakes' notes, the table or the files. Data folder,
// settings and server are new for each test, so a test that needs an older rank store installs it
// itself.
class WindowMenusTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void menus_data();
  void menus();
  void fileCommandsOpenTheirDialogs_data();
  void fileCommandsOpenTheirDialogs();
  void importThenRunUsesTheRanks_data();
  void importThenRunUsesTheRanks();
  void cancelHalfWayKeepsTheOldStore();
  void damagedFileShowsTheReason_data();
  void damagedFileShowsTheReason();
  void windowStaysResponsiveDuringImport();
  void closingDuringImportKeepsTheOldStore();
  void settingsDefaults();
  void settingsSurviveRestartAndSteerTheRun_data();
  void settingsSurviveRestartAndSteerTheRun();
  void matchChoiceSurvivesRestartAndSteersTheRun();
  void jsonLinesAsTheCommandWritesThem();
  void aboutNamesVersionAndRelease();

 private:
  // Also used to check that something is gone: the result is null when no child has that type and
  // object name.
  template <typename T>
  T* Find(const char* name) const {
    return window_->findChild<T*>(QString::fromLatin1(name));
  }
  void MakeWindow();
  void Trigger(const char* action) { Find<QAction>(action)->trigger(); }
  // Imports through the menu and waits for the outcome to be told.
  void ImportThroughMenu(const QString& source);
  // A store of ranks installed before the test, as an earlier import would have left it.
  void InstallOldStore();
  // Serves the ranks files, a toolbar service that knows no page, and a linking page elsewhere.
  void ServeRanks();

  QTemporaryDir scratch_;
  // One folder for each test, unlike scratch_, which all tests share and where files of an earlier
  // data row can still lie.
  std::unique_ptr<QTemporaryDir> data_;
  FakePrompts prompts_;
  FakeLinks links_;
  FakeChime chime_;
  FakeDialogs dialogs_;
  std::string ranksGz_ = Gzip(DomainRanksText(kRanks));
  std::unique_ptr<TestServer> server_;
  // Last member, so first destroyed: it uses the fakes above and may still be talking to the
  // server.
  std::unique_ptr<TfrmMain> window_;
};

void WindowMenusTest::initTestCase() {
  QVERIFY(test::KeepWindowInside(scratch_));
}

void WindowMenusTest::init() {
  prompts_ = FakePrompts();
  dialogs_ = FakeDialogs();
  data_ = std::make_unique<QTemporaryDir>();
  QVERIFY(data_->isValid());
  // Points the data folder at the empty one just made, so a store imported by an earlier test is
  // not found. It has to be set before a store is installed or a window is built.
  qputenv("XDG_DATA_HOME", data_->path().toUtf8());
  QSettings().clear();
  server_ = std::make_unique<TestServer>();
}

// The window goes first, so that no run or import is still using the server when it is taken down.
void WindowMenusTest::cleanup() {
  window_.reset();
  server_.reset();
}

// Assigning to window_ builds the new window before the old one is destroyed. The restart tests
// therefore reset window_ first, so that the second window starts after the first has closed.
// Settings are left untouched here; tests that start a run set their own.
void WindowMenusTest::MakeWindow() {
  window_ = std::make_unique<TfrmMain>(WindowServices{&prompts_, &links_, &chime_, &dialogs_});
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void WindowMenusTest::ServeRanks() {
  const std::string gz = ranksGz_;
  // Big enough to take seconds when dripped: the import is still running when the test acts.
  const std::string slow = Gzip(SyntheticDomainRanks(20'000), 0);
  // The bodies are captured by copy because the handler is called long after this function has
  // returned.
  server_->Handle([gz, slow](const Request& request) {
    if (request.target == kRanksPath) return Action::Ok(gz);
    // At most 16 KiB every 50 ms, about 320 KiB a second, whatever the speed of the machine.
    if (request.target == kSlowRanksPath)
      return Action::Ok(slow).Drip(16 * 1024, std::chrono::milliseconds(50));
    // An empty answer gives no rank, which leaves the imported data to supply it.
    if (request.target.rfind("/tbr?", 0) == 0) return Action::Ok("");
    return Action::Ok(R"(<p><a href="http://my.test/">a link</a></p>)");
  });
}

void WindowMenusTest::ImportThroughMenu(const QString& source) {
  // The spy is in place before the menu command. Waiting works because the import only starts in
  // Trigger and reports its outcome later, through the event loop.
  QSignalSpy finished(window_.get(), &TfrmMain::rankImportFinished);
  dialogs_.ranksSources = {source};
  Trigger("actImportRanks");
  QVERIFY(finished.wait(60000));
}

// The file name makes the release "old", which the cancel test later reads in the label. Call this
// after init has set the data folder and before MakeWindow, so that the window finds the store
// when it starts. It imports directly, without the menu, and leaves no message in the fakes.
void WindowMenusTest::InstallOldStore() {
  const QString path = scratch_.filePath("old-domain-ranks.txt.gz");
  WriteBytes(path.toStdString(), Gzip(DomainRanksText({{"old.example", 1}})));
  ImportRanks(path.toStdString(), InstalledRankStorePath(), {});
}

void WindowMenusTest::menus_data() {
  QTest::addColumn<QString>("menu");
  QTest::addColumn<QStringList>("items");
  QTest::newRow("File") << "mnuFile"
                        << QStringList{"Open Project",
                                       "Save Project",
                                       "Import list…",
                                       "",
                                       "Export to CSV",
                                       "Export to HTML",
                                       "Export as JSON Lines…",
                                       "Export to Excel…",
                                       "",
                                       "Exit"};
  QTest::newRow("View") << "mnuView" << QStringList{"History…"};
  QTest::newRow("Tools") << "mnuTools" << QStringList{"Import PageRank Data…", "Settings…"};
  QTest::newRow("Help") << "mnuHelp" << QStringList{"About"};
}

void WindowMenusTest::menus() {
  MakeWindow();
  auto* menu = window_->menuBar()->findChild<QMenu*>(Fetch<QString>("menu"));
  QVERIFY(menu);
  QStringList items;
  // The actions include the separators, so the grouping is compared along with the names and their
  // order. The '&' that marks a mnemonic is removed first.
  for (const QAction* action : menu->actions()) items << QString(action->text()).remove('&');
  QCOMPARE(items, Fetch<QStringList>("items"));
  // Alt and the menu's letter must not also press a button.
  const QKeySequence mnemonic = QKeySequence::mnemonic(menu->title());
  // A title without a mnemonic gives an empty sequence, which would equal that of every button
  // without one, so such titles are passed over.
  for (const QPushButton* button : window_->findChildren<QPushButton*>())
    if (!mnemonic.isEmpty()) QVERIFY(QKeySequence::mnemonic(button->text()) != mnemonic);
}

void WindowMenusTest::fileCommandsOpenTheirDialogs_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<QString>("dialog");
  QTest::newRow("Open Project") << "actOpenProject"
                                << "dlgO";
  QTest::newRow("Save Project") << "actSaveProject"
                                << "dlgS";
  QTest::newRow("Export to CSV") << "actExportCsv"
                                 << "dlgS";
  QTest::newRow("Export to HTML") << "actExportHtml"
                                  << "dlgS2";
  QTest::newRow("Export as JSON Lines") << "actExportJsonLines"
                                        << "dlgJsonLines";
  QTest::newRow("Import list") << "actImportList"
                               << "dlgImport";
  QTest::newRow("Export to Excel") << "actExportExcel"
                                   << "dlgExcel";
}

// The menu gives the buttons' commands, each with its own dialog; cancelled, nothing happens.
void WindowMenusTest::fileCommandsOpenTheirDialogs() {
  MakeWindow();
  // The temporary byte array lives until the end of the whole statement, so the pointer stays
  // valid during the lookup.
  Find<QAction>(Fetch<QString>("action").toLatin1().constData())->trigger();
  // No file was given to the fake, so the dialog counts as cancelled. The comparison also fails if
  // a second dialog follows.
  QCOMPARE(prompts_.dialogs, QStringList{Fetch<QString>("dialog")});
  QVERIFY(prompts_.informations.isEmpty());
  // Exit closes the window but does not delete it, so it can still be asked whether it is visible.
  Trigger("actExit");
  QVERIFY(!window_->isVisible());
}

void WindowMenusTest::importThenRunUsesTheRanks_data() {
  QTest::addColumn<bool>("fromServer");
  QTest::newRow("address") << true;
  QTest::newRow("file") << false;
}

void WindowMenusTest::importThenRunUsesTheRanks() {
  ServeRanks();
  MakeWindow();
  ResultsModel& model = window_->Model();
  QCOMPARE(Find<QLabel>("lblRanks")->text(), QString("No PageRank data imported"));
  // Resting on the PageRank header shows its hint.
  const QHeaderView& header = Find<ResultsView>("gRes")->Header();
  // A point 5 pixels inside section 2, the PageRank column, in the viewport's own coordinates.
  const QPoint at(header.sectionViewportPosition(2) + 5, 5);
  QHelpEvent help(QEvent::ToolTip, at, header.viewport()->mapToGlobal(at));
  // A header is a scroll area, whose viewport is what receives the mouse's events; the help event
  // is sent there, as Qt does when the pointer rests.
  QApplication::sendEvent(header.viewport(), &help);
  QTRY_VERIFY(QToolTip::text().contains(QString::fromUtf8("Tools → Import PageRank Data…")));
  QToolTip::hideText();

  QString source = QString::fromStdString(server_->Url(kRanksPath));
  if (!Fetch<bool>("fromServer")) {
    // mid(1) drops the leading slash, so the file has the name the server uses, and the message
    // and the release below are the same for both rows.
    source = scratch_.filePath(QString(kRanksPath).mid(1));
    WriteBytes(source.toStdString(), ranksGz_);
  }
  ImportThroughMenu(source);
  // The address field offers the newest release the program knows.
  QCOMPARE(dialogs_.offeredSources, QStringList{TfrmMain::kNewestRanksAddress});
  QCOMPARE(
      prompts_.asked,
      QStringList{"info: Imported 3 domains from cc-main-2025-sep-oct-nov-domain-ranks.txt.gz."});
  QCOMPARE(Find<QLabel>("lblRanks")->text(), QString("PageRank data: ") + kRelease);
  // The hint to import data has done its work, so the header no longer offers one.
  QVERIFY(model.headerData(2, Qt::Horizontal, Qt::ToolTipRole).isNull());
  // The progress dialog may outlast the finished signal by a turn of the event loop, so its
  // absence is polled for.
  QTRY_VERIFY(!Find<QProgressDialog>("dlgImportProgress"));

  // The next run reads the new store: pages the toolbar service does not rank get its scores.
  CheckSettings settings = window_->Controller().Settings();
  // Replaces the whole page settings, so connectTo must be set after it or it would be lost.
  settings.page = QuickSettings();
  settings.page.connectTo = "127.0.0.1:" + std::to_string(server_->Port());
  settings.pageRank = QuickSettings();
  settings.pageRankHost = server_->Url("");
  window_->Controller().SetSettings(settings);
  QSignalSpy finished(&window_->Controller(), &RunController::runFinished);
  Find<QLineEdit>("e1")->setText("my.test");
  Find<QPlainTextEdit>("m1")->setPlainText(
      "http://www.example.com/\nhttp://shop.example.co.uk/\nhttp://unranked.example/");
  QTest::mouseClick(Find<QPushButton>("bStart"), Qt::LeftButton);
  QVERIFY(finished.wait(30000));
  std::map<std::string, std::string> ranks;
  // GetCell takes the column first and then the row, and the pages start at row 1. Keyed by
  // address, the ranks do not depend on the order of the rows.
  for (int r = 1; r < model.TableRowCount(); ++r) ranks[model.GetCell(1, r)] = model.GetCell(2, r);
  const std::map<std::string, std::string> expected = {{"http://www.example.com/", "10"},
                                                       {"http://shop.example.co.uk/", "5"},
                                                       {"http://unranked.example/", "0"}};
  QCOMPARE(ranks, expected);
}

void WindowMenusTest::cancelHalfWayKeepsTheOldStore() {
  ServeRanks();
  InstallOldStore();
  const std::string before = ReadBytes(InstalledRankStorePath());
  // Without this check, two missing stores would compare as equal at the end.
  QVERIFY(!before.empty());
  MakeWindow();
  QSignalSpy finished(window_.get(), &TfrmMain::rankImportFinished);
  dialogs_.ranksSources = {QString::fromStdString(server_->Url(kSlowRanksPath))};
  Trigger("actImportRanks");
  auto* progress = Find<QProgressDialog>("dlgImportProgress");
  QVERIFY(progress);
  QVERIFY(progress->isVisible());
  // A second import cannot be started while one is running.
  QVERIFY(!Find<QAction>("actImportRanks")->isEnabled());
  // Half-way: some of the file read, some domains kept.
  QTRY_VERIFY_WITH_TIMEOUT(progress->labelText().contains(" domains kept") &&
                               !progress->labelText().contains(" 0 domains"),
                           30000);
  QVERIFY(progress->labelText().contains(" MiB read"));
  // The button is found by type alone; it is the dialog's cancel button.
  QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
  QVERIFY(finished.wait(30000));

  QCOMPARE(prompts_.asked.size(), 1);
  const QString told = prompts_.asked.first();
  // Cancelling is the user's own choice, so it is told as information, while a damaged file in the
  // test below is told as an error. Both messages must end by saying that the earlier data is
  // kept.
  QVERIFY2(told.startsWith("info: Cannot import ") && told.contains("cancelled") &&
               told.endsWith("the PageRank data imported before is kept"),
           qPrintable(told));
  // Compared byte by byte: the part already read must not have reached the installed store.
  QCOMPARE(ReadBytes(InstalledRankStorePath()), before);
  QCOMPARE(Find<QLabel>("lblRanks")->text(), QString("PageRank data: old"));
  // The command comes back after a cancelled import, so the user can try again.
  QVERIFY(Find<QAction>("actImportRanks")->isEnabled());
}

void WindowMenusTest::damagedFileShowsTheReason_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("reason");
  const std::string gz = Gzip(DomainRanksText(kRanks));
  QTest::newRow("not gzip") << QByteArray("example.com\t1\n") << "not a gzip file";
  // Half of a valid file starts well and fails only later, so the import has already begun to read
  // when it has to give up.
  QTest::newRow("cut short") << QByteArray::fromStdString(gz.substr(0, gz.size() / 2))
                             << "cut short";
  // Empty bytes mean that no file is written at all.
  QTest::newRow("missing") << QByteArray() << "cannot open";
}

void WindowMenusTest::damagedFileShowsTheReason() {
  InstallOldStore();
  const std::string before = ReadBytes(InstalledRankStorePath());
  const QString path = scratch_.filePath("damaged-domain-ranks.txt.gz");
  // scratch_ is shared by the rows, so the file of the row before must go, or the "missing" row
  // would find it.
  QFile::remove(path);
  const QByteArray bytes = Fetch<QByteArray>("bytes");
  if (!bytes.isEmpty()) WriteBytes(path.toStdString(), bytes.toStdString());
  MakeWindow();
  ImportThroughMenu(path);
  QCOMPARE(prompts_.asked.size(), 1);
  const QString told = prompts_.asked.first();
  // The message names the full path, then the reason, then what became of the earlier data.
  QVERIFY2(told.startsWith("error: Cannot import " + path + ": ") &&
               told.contains(Fetch<QString>("reason")) &&
               told.endsWith("the PageRank data imported before is kept"),
           qPrintable(told));
  QCOMPARE(ReadBytes(InstalledRankStorePath()), before);
}

void WindowMenusTest::windowStaysResponsiveDuringImport() {
  ServeRanks();
  MakeWindow();
  int ticks = 0;
  QTimer timer;
  timer.setInterval(10);
  connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start();
  QSignalSpy finished(window_.get(), &TfrmMain::rankImportFinished);
  dialogs_.ranksSources = {QString::fromStdString(server_->Url(kSlowRanksPath))};
  Trigger("actImportRanks");
  // Counted from here, so ticks before or during the command do not help. Twenty ticks of 10 ms
  // need only 200 ms of a turning loop, which leaves a slow machine plenty of room.
  const int ticksAtStart = ticks;
  QVERIFY(finished.wait(60000));
  // The dripped download takes seconds; a blocked event loop would not have ticked at all.
  QVERIFY2(ticks - ticksAtStart >= 20, qPrintable(QString::number(ticks - ticksAtStart)));
  // All of the synthetic domains must have arrived, and the count is shown with a thousands
  // separator.
  QVERIFY2(prompts_.asked.first().startsWith("info: Imported 20,000 domains"),
           qPrintable(prompts_.asked.join('\n')));
}

void WindowMenusTest::closingDuringImportKeepsTheOldStore() {
  ServeRanks();
  InstallOldStore();
  const std::string before = ReadBytes(InstalledRankStorePath());
  MakeWindow();
  dialogs_.ranksSources = {QString::fromStdString(server_->Url(kSlowRanksPath))};
  Trigger("actImportRanks");
  // Waits until the server has had the request, so that the window is destroyed with an import
  // truly under way and not before it began.
  QVERIFY(server_->WaitForRequests(1, std::chrono::seconds(30)));
  // The window goes while the import reads: the import stops and the store stays.
  window_.reset();
  QCOMPARE(ReadBytes(InstalledRankStorePath()), before);
  // No outcome is told once the window has gone.
  QVERIFY(prompts_.asked.isEmpty());
}

// With nothing saved, a run is as it always was.
void WindowMenusTest::settingsDefaults() {
  MakeWindow();
  const RunController& controller = window_->Controller();
  QCOMPARE(controller.WorkerCount(), 4);
  QCOMPARE(controller.PerHost(), 4);
  // Built with its defaults and compared field by field, so the test follows the program's
  // defaults instead of repeating their numbers.
  const FetchSettings program;
  QCOMPARE(controller.Settings().page.idleTimeout, program.idleTimeout);
  QCOMPARE(controller.Settings().page.connectTimeout, program.connectTimeout);
  QCOMPARE(controller.Settings().page.totalTimeout, program.totalTimeout);
  QCOMPARE(controller.Settings().confirmDelay, CheckSettings{}.confirmDelay);
  Trigger("actSettings");
  // The dialog must open with the same defaults that the controller runs with.
  QCOMPARE(dialogs_.shownPreferences, QList<RunPreferences>{RunPreferences{}});
}

void WindowMenusTest::settingsSurviveRestartAndSteerTheRun_data() {
  QTest::addColumn<int>("pages");
  QTest::addColumn<int>("perHost");
  QTest::addColumn<int>("peak");
  // With 0 for the host limit, the number of pages at once alone sets the peak: two.
  QTest::newRow("two pages at once") << 2 << 0 << 2;
  // Three workers but a single host, so the limit of one request has to hold two of them back.
  QTest::newRow("one request per host") << 3 << 1 << 1;
}

void WindowMenusTest::settingsSurviveRestartAndSteerTheRun() {
  QFETCH(int, peak);
  RunPreferences chosen;
  chosen.pagesAtOnce = Fetch<int>("pages");
  chosen.perHost = Fetch<int>("perHost");
  // Seconds here, milliseconds in the controller: 7 becomes an idle timeout of 7000 and the lost
  // delay of 1 becomes a confirm delay of 1000, both checked after the restart.
  chosen.timeoutSeconds = 7;
  chosen.lostDelaySeconds = 1;
  chosen.renderPages = true;
  MakeWindow();
  dialogs_.preferencesAnswer = chosen;
  Trigger("actSettings");
  // The window is destroyed before the next one is made, so the choice can only come back from
  // what was saved.
  window_.reset();

  MakeWindow();
  // With no answer the second dialog changes nothing; it is opened only to note the preferences it
  // shows.
  dialogs_.preferencesAnswer.reset();
  Trigger("actSettings");
  QCOMPARE(dialogs_.shownPreferences.last(), chosen);
  RunController& controller = window_->Controller();
  QCOMPARE(controller.WorkerCount(), chosen.pagesAtOnce);
  QCOMPARE(controller.Settings().page.idleTimeout, std::chrono::milliseconds(7000));
  QCOMPARE(controller.Settings().confirmDelay, std::chrono::milliseconds(1000));

  // Each answer is held for 300 ms, so requests allowed to run together do overlap. Six pages take
  // about 0.9 s at two at a time and 1.8 s one by one, far below the 30 s limit.
  server_->Handle([](const Request&) {
    return Action::Ok(R"(<a href="http://my.test/">x</a>)").Delayed(std::chrono::milliseconds(300));
  });
  CheckSettings settings = controller.Settings();
  // The PageRank queries go nowhere, so the server sees the pages alone.
  settings.pageRankHost = "http://127.0.0.1:" + std::to_string(TestServer::UnusedPort());
  controller.SetSettings(settings);
  QStringList pages;
  for (int i = 1; i <= 6; ++i)
    pages << QString::fromStdString(server_->Url("/p" + std::to_string(i)));
  QSignalSpy finished(&controller, &RunController::runFinished);
  Find<QLineEdit>("e1")->setText("my.test");
  Find<QPlainTextEdit>("m1")->setPlainText(pages.join('\n'));
  QTest::mouseClick(Find<QPushButton>("bStart"), Qt::LeftButton);
  QVERIFY(finished.wait(30000));
  // Exactly one request for each page: a retry or a stray rank query would change this count and
  // could blur the peak.
  QCOMPARE(server_->RequestCount(), std::size_t{6});
  // Counted while the server holds an answer, so an answer still leaving cannot look like an overlap.
  QCOMPARE(server_->PeakRequestsOfAnyHost(), peak);
}

// The match choice beside Your URL: "begins with Your URL" at first; "any page on its host" is
// kept over a restart and finds a link to another page of the host, as --match host does.
void WindowMenusTest::matchChoiceSurvivesRestartAndSteersTheRun() {
  MakeWindow();
  auto* choice = Find<QComboBox>("cbMatch");
  QCOMPARE(choice->currentText(), QString("begins with Your URL"));
  QCOMPARE(window_->Controller().Settings().linkMatch, LinkMatch::Prefix);
  const int host = choice->findText("any page on its host");
  // findText gives -1 when the entry is missing.
  QVERIFY(host >= 0);
  choice->setCurrentIndex(host);
  // Setting the index from code does not send `activated`, which Qt keeps for a choice made by the
  // user, so the test sends it itself.
  emit choice->activated(host);
  window_.reset();

  MakeWindow();
  // Looked up again, as the earlier pointer belonged to the window that was destroyed.
  choice = Find<QComboBox>("cbMatch");
  QCOMPARE(choice->currentText(), QString("any page on its host"));
  RunController& controller = window_->Controller();
  QCOMPARE(controller.Settings().linkMatch, LinkMatch::Host);
  server_->Handle([](const Request& request) {
    // Differs from Your URL in scheme and path and shares only the host, so a prefix match would
    // miss it.
    if (request.Path() == "/shop") return Action::Ok(R"(<a href="https://my.test/shop/">Shop</a>)");
    return Action::Ok(R"(<a href="http://other.test/">x</a>)");
  });
  CheckSettings settings = controller.Settings();
  settings.pageRankHost = "http://127.0.0.1:" + std::to_string(TestServer::UnusedPort());
  controller.SetSettings(settings);
  QSignalSpy finished(&controller, &RunController::runFinished);
  // The link does not begin with Your URL: only the host counts.
  Find<QLineEdit>("e1")->setText("http://my.test/blog/");
  Find<QPlainTextEdit>("m1")->setPlainText(
      QString::fromStdString(server_->Url("/shop") + "\n" + server_->Url("/other")));
  QTest::mouseClick(Find<QPushButton>("bStart"), Qt::LeftButton);
  QVERIFY(finished.wait(30000));
  const ResultsModel& model = window_->Model();
  // Keyed by the path alone: the server's address is cut from the front of each page's address,
  // which leaves "/shop" and "/other" whatever the port.
  std::map<std::string, std::string> linkCells;
  for (int r = 1; r < model.TableRowCount(); ++r)
    linkCells[model.GetCell(1, r).substr(server_->Url("").size())] = model.GetCell(3, r);
  // The cell shows Your URL as the address, not the one found on the page, and the link's text in
  // lower case.
  QCOMPARE(QString::fromStdString(linkCells["/shop"]),
           QString("<a href=\"http://my.test/blog/\">shop</a>"));
  QCOMPARE(QString::fromStdString(linkCells["/other"]),
           QString("<a href=\"http://my.test/blog/\">not found</a>"));
}

void WindowMenusTest::jsonLinesAsTheCommandWritesThem() {
  server_->Handle([](const Request& request) {
    if (request.target.rfind("/tbr?", 0) == 0) {
      // The query carries the page's address, so its name tells the pages apart: 5 for /a-page and
      // 2 for the other two. Differing ranks would show up rows that had been mixed.
      const char* rank = request.target.find("a-page") != std::string::npos ? "5" : "2";
      return Action::Ok(std::string("Rank_1:1:") + rank);
    }
    if (request.Path() == "/a-page") return Action::Ok(R"(<a href="http://my.test/">Tools</a>)");
    if (request.Path() == "/b-page")
      return Action::Ok(R"(<a href="http://my.test/" rel="nofollow">x</a>)");
    // The third page is missing, so a failed check is exported and compared as well.
    return Action::Http(404);
  });
  const QString list =
      QString::fromStdString(server_->Url("/a-page") + "\n" + server_->Url("/b-page") + "\n" +
                             server_->Url("/gone") + "\n");
  MakeWindow();
  CheckSettings settings = window_->Controller().Settings();
  settings.page = QuickSettings();
  settings.pageRank = QuickSettings();
  settings.pageRankHost = server_->Url("");
  window_->Controller().SetSettings(settings);
  QSignalSpy finished(&window_->Controller(), &RunController::runFinished);
  Find<QLineEdit>("e1")->setText("my.test");
  Find<QPlainTextEdit>("m1")->setPlainText(list);
  QTest::mouseClick(Find<QPushButton>("bStart"), Qt::LeftButton);
  QVERIFY(finished.wait(30000));
  const QString windowFile = scratch_.filePath("window.jsonl");
  // Removed first, so that the lines read later can only come from this export.
  QFile::remove(windowFile);
  prompts_.files = {windowFile};
  Trigger("actExportJsonLines");
  QCOMPARE(prompts_.dialogs, QStringList{"dlgJsonLines"});
  QVERIFY(prompts_.informations.isEmpty());

  const QString listFile = scratch_.filePath("list.txt");
  WriteBytes(listFile.toStdString(), list.toStdString());
  CheckOptions options;
  options.target = "my.test";
  options.listFiles << listFile;
  options.jsonlOut = scratch_.filePath("command.jsonl");
  options.pageRankHost = QString::fromStdString(server_->Url(""));
  // The command's output goes to temporary files, apart from the test's own.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  CheckCommand command(options, stdin, out, err);
  // The same settings the window ran with, so that a difference in the files can only come from
  // how they were made.
  command.SetSettings(settings);
  // A page that answers 404 does not make the command fail.
  QCOMPARE(command.Run(), 0);
  std::fclose(out);
  std::fclose(err);

  // The moment, the time taken and the tries are the run's own; everything else is the rows'.
  const auto lines = [](const QString& path) {
    // Cuts each line from "checked_at" to the digits after "attempts", since these values differ
    // between two runs. The fields before and after that stretch stay and are compared.
    QStringList kept;
    for (const QString& line :
         QString::fromStdString(Content(path)).split('\n', Qt::SkipEmptyParts))
      kept << QString(line).remove(
          QRegularExpression(R"(,"checked_at":.*,"fetch_ms":\d+,"attempts":\d+)"));
    return kept;
  };
  const QStringList fromWindow = lines(windowFile);
  QCOMPARE(fromWindow.size(), 3);
  QVERIFY(fromWindow.first().contains(R"("pagerank":"5")"));
  // Proves that the pattern did match; if the field names changed, the moments would stay in and
  // the comparison below would fail for a reason that is hard to see.
  QVERIFY(!fromWindow.join('\n').contains("checked_at"));
  // Equal as lists, so the order of the pages has to agree as well as the text.
  QCOMPARE(fromWindow, lines(options.jsonlOut));
}

void WindowMenusTest::aboutNamesVersionAndRelease() {
  ServeRanks();
  MakeWindow();
  Trigger("actAbout");
  ImportThroughMenu(QString::fromStdString(server_->Url(kRanksPath)));
  Trigger("actAbout");
  // The import's own message lies between the two About boxes, so these are entries 0 and 2.
  QCOMPARE(prompts_.asked.size(), 3);
  QVERIFY(prompts_.asked[0].startsWith("info: Corvenna 1.0.0\n"));
  QVERIFY(prompts_.asked[0].endsWith("PageRank data: none imported."));
  QVERIFY(prompts_.asked[2].startsWith("info: Corvenna 1.0.0\n"));
  QVERIFY2(prompts_.asked[2].contains(QString("PageRank data: ") + kRelease + ", imported 20"),
           qPrintable(prompts_.asked[2]));
}

QTEST_MAIN(WindowMenusTest)
#include "WindowMenusTest.moc"
