/*
 * Drives the main window with simulated clicks, keys and drops, and checks its table, prompts,
 * written files and painted cells. A test builds its window with MakeWindow() and queues file
 * names and answers in prompts_ before the click that uses them. Tests of real runs set up a local
 * server, point the controller's PageRank host at it before Start and wait for runFinished. Table
 * rows have the header at row 0, while model indexes leave it out, so ModelRow() translates
 * between them. init() renews the shared fakes, history and chime file, and cleanup() destroys the
 * window.
 */
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <map>
#include <memory>

#include "core/formats/CsvWriter.h"
#include "core/text/TextHelpers.h"
#include "engine/ResultsModel.h"
#include "engine/RunController.h"
#include "gui/CellDelegate.h"
#include "gui/MainForm.h"
#include "gui/ResultsView.h"
#include "support/CellPixels.h"
#include "support/FakeWindowServices.h"
#include "support/QtTestData.h"
#include "support/TestDataHome.h"
#include "support/TestFiles.h"
#include "support/TestServer.h"
#include "support/WindowSandbox.h"

using namespace corvenna;
using corvenna::test::Fetch;
using namespace corvenna::test;

// QtTest runs initTestCase() once, then init(), the test and cleanup() for each test function, or
// for each row of its _data function. The window is not built in init(), because some tests must
// first prepare what it meets on starting, such as a folder in the chime's place.
class MainFormTest final : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void controls_data();
  void controls();
  void windowShape();
  void chimeWritten();
  void chimeReplacesPlantedLink();
  void chimeWriteErrorIsShown();
  void clearCommands_data();
  void clearCommands();
  void exitWhenIdleCloses();
  void fileDialogs();
  void cancelledDialogsDoNothing();
  void saveAsksBeforeOverwriting_data();
  void saveAsksBeforeOverwriting();
  void saveFailureShowsError_data();
  void saveFailureShowsError();
  void openErrorsLeaveTable_data();
  void openErrorsLeaveTable();
  void openRestoresSavedProject();
  void htmlReportTakesPaletteColours();
  void startWithoutInput();
  void keyboard();
  void wholeRunFromTheWindow();
  void outcomesShownApartFromTheCells();
  void recheckMarksWhatChanged();
  void linkedPagesNotIndexableAndSeveralLinks();
  void droppedExportFillsTheTable();
  void closingDuringSlowRunEndsQuickly();

 private:
  template <typename T>
  T* Find(const char* name) const {
    // Needs a window from MakeWindow(). The result is null when no child has both this object name
    // and type T.
    return window_->findChild<T*>(QString::fromLatin1(name));
  }
  void MakeWindow();
  void FillTwoRows();

  // The chime's runtime folder is "runtime" inside it, the settings "config".
  QTemporaryDir scratch_;
  // The window's runs keep the link history: each test's runs see none but their own.
  TestDataHome dataHome_;
  FakePrompts prompts_;
  FakeLinks links_;
  FakeChime chime_;
  // Declared after the fakes whose addresses it receives, so it is also destroyed before them.
  std::unique_ptr<TfrmMain> window_;
};

// Must succeed before the first window is made, since the window writes its chime file as soon as
// it starts.
void MainFormTest::initTestCase() {
  QVERIFY(test::KeepWindowInside(scratch_));
}

// The fakes are reset in place, so their addresses stay the same for the next window. Assigning a
// new FakePrompts drops queued files and answers as well as recorded questions. Removing the chime
// also removes a link of that name without touching its target, and does nothing when there is no
// such file.
void MainFormTest::init() {
  dataHome_.Renew();
  prompts_ = FakePrompts();
  chime_.plays = 0;
  links_.opened.clear();
  QFile::remove(scratch_.filePath("runtime/chimes.wav"));
}

// QtTest calls this even when a check has ended the test early, so no window is left pointing at
// prompts that init() is about to reset.
void MainFormTest::cleanup() {
  window_.reset();
}

// Builds and shows the window, then waits until it is exposed, as clicks, focus and grabbed pixels
// depend on a window that is really on screen. Only three services are given; the fourth keeps its
// default.
void MainFormTest::MakeWindow() {
  window_ = std::make_unique<TfrmMain>(WindowServices{&prompts_, &links_, &chime_});
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// Fills two data rows and leaves a sort behind. SetCell takes the column first, then the row. An
// empty table already has one blank row under the header, so AppendRow() is needed only for the
// second, giving 3 rows in all. The sort on column 1 gives tests a state to watch: it must survive
// a cancelled command and become -1 after a clear.
void MainFormTest::FillTwoRows() {
  ResultsModel& model = window_->Model();
  model.SetCell(0, 1, "1");
  model.SetCell(1, 1, "http://blog-a.test/");
  model.SetCell(3, 1, R"(<a href="http://my.test">-</a>)");
  model.AppendRow();
  model.SetCell(0, 2, "2");
  model.SetCell(1, 2, "http://blog-b.test/");
  model.SetCell(3, 2, R"(<a href="http://my.test">-</a>)");
  model.SortTable(1, SortDirection::Descending);
}

void MainFormTest::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<bool>("enabled");
  QTest::newRow("bStart") << "bStart"
                          << "Start" << true;
  // The only button disabled at the start, as there is no run to stop.
  QTest::newRow("bStop") << "bStop"
                         << "Stop" << false;
  QTest::newRow("bSave") << "bSave"
                         << "Save Project" << true;
  QTest::newRow("bOpen") << "bOpen"
                         << "Open Project" << true;
  QTest::newRow("bClear") << "bClear"
                          << "Clear" << true;
  QTest::newRow("bClearAll") << "bClearAll"
                             << "Clear All" << true;
  QTest::newRow("bExport") << "bExport"
                           << "Export to CSV" << true;
  QTest::newRow("Button3") << "Button3"
                           << "Export to HTML" << true;
  QTest::newRow("TBXButton2") << "TBXButton2"
                              << "Exit" << true;
}

// Runs once for each button, each time with a new window, so the enabled states are those of a
// window nobody has used.
void MainFormTest::controls() {
  QFETCH(QString, name);
  MakeWindow();
  auto* button = window_->findChild<QPushButton*>(name);
  QVERIFY(button);
  // The underlined letter (the & in the text) is the button's keyboard accelerator.
  QCOMPARE(QString(button->text()).remove('&'), Fetch<QString>("caption"));
  // The sequence is empty for a text without an ampersand, so this demands an accelerator of each
  // button listed.
  QVERIFY(!QKeySequence::mnemonic(button->text()).isEmpty());
  QCOMPARE(button->isEnabled(), Fetch<bool>("enabled"));
}

void MainFormTest::windowShape() {
  MakeWindow();
  QCOMPARE(window_->objectName(), QString("frmMain"));
  QCOMPARE(window_->windowTitle(), QString("Corvenna 1.0"));
  QCOMPARE(window_->size(), QSize(944, 579));
  QCOMPARE(Find<QLabel>("Keywords")->text().remove('&'), QString("Your URL"));
  QCOMPARE(Find<QLabel>("Label1")->text().remove('&'), QString("Backlink URL (one per line)"));
  QVERIFY(Find<QLineEdit>("e1"));
  auto* memo = Find<QPlainTextEdit>("m1");
  QVERIFY(memo);
  QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
  QVERIFY(Find<ResultsView>("gRes"));
  QVERIFY(Find<QProgressBar>("barProgress"));
  QVERIFY(Find<QStatusBar>("barStatus"));
  QVERIFY(Find<QWidget>("pnlSettings"));
  QCOMPARE(Find<QWidget>("pnlSettings")->height(), 205);
  // The four workers exist before any run, while the controller's timer stands still until one
  // starts.
  QCOMPARE(window_->Controller().WorkerCount(), 4);
  QCOMPARE(window_->Controller().Timer().objectName(), QString("tmrController"));
  QVERIFY(!window_->Controller().Timer().isActive());
  // The results area takes the growth.
  const int tableHeight = Find<ResultsView>("gRes")->height();
  // The window grows from 579 to 779, and the table has to take all 200 pixels. The layout may
  // settle only after events are handled, which is why the next check retries.
  window_->resize(944, 779);
  QTRY_COMPARE(Find<ResultsView>("gRes")->height(), tableHeight + 200);
}

// Making the window is enough to write the chime; nothing here plays it.
void MainFormTest::chimeWritten() {
  MakeWindow();
  QCOMPARE(window_->ChimePath(), scratch_.filePath("runtime/chimes.wav"));
  QFile written(window_->ChimePath());
  QVERIFY(written.open(QIODevice::ReadOnly));
  const QByteArray bytes = written.readAll();
  QCOMPARE(bytes.size(), 55776);
  QVERIFY(bytes.startsWith("RIFF"));
  // In a WAVE file the four bytes of RIFF are followed by a four-byte length, so the form type and
  // the first chunk's name start at byte 8.
  QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
  QVERIFY(prompts_.asked.isEmpty());
}

// A symbolic link stands where the chime belongs. The window has to replace the link itself:
// writing through it would overwrite the file it points to.
void MainFormTest::chimeReplacesPlantedLink() {
  QTemporaryDir elsewhere;
  const QString victim = elsewhere.filePath("victim.txt");
  {
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
  }
  QVERIFY(QFile::link(victim, scratch_.filePath("runtime/chimes.wav")));
  MakeWindow();
  // Both checks are needed: the size alone would also be right if the chime had been written
  // through the link.
  QVERIFY(!QFileInfo(window_->ChimePath()).isSymLink());
  QCOMPARE(QFileInfo(window_->ChimePath()).size(), 55776);
  QFile file(victim);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), QByteArray("keep me"));
}

void MainFormTest::chimeWriteErrorIsShown() {
  // A folder in the chime's place cannot be replaced by a file.
  QVERIFY(QDir(scratch_.filePath("runtime")).mkdir("chimes.wav"));
  MakeWindow();
  // Exactly one message is expected, and the checks after it show that a missing chime does not
  // keep the window from opening with its workers.
  QCOMPARE(prompts_.asked.size(), 1);
  QVERIFY(prompts_.asked.first().startsWith("error: "));
  QVERIFY(prompts_.asked.first().contains("chimes.wav"));
  QVERIFY(window_->isVisible());
  QCOMPARE(window_->Controller().WorkerCount(), 4);
  // The folder has to go here, because init() removes a file of that name but not a folder, and
  // the next window must be able to write its chime.
  QVERIFY(QDir(scratch_.filePath("runtime")).rmdir("chimes.wav"));
}

void MainFormTest::clearCommands_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<bool>("answer");
  QTest::addColumn<QString>("question");
  QTest::addColumn<bool>("cleared");
  QTest::addColumn<bool>("inputsCleared");
  // Clear empties the table but leaves Your URL and the backlink list, while Clear All empties
  // those too. Answering No leaves everything as it was.
  QTest::newRow("Clear, Yes") << "bClear" << true << "Clear all rows?" << true << false;
  QTest::newRow("Clear, No") << "bClear" << false << "Clear all rows?" << false << false;
  QTest::newRow("Clear All, Yes") << "bClearAll" << true << "Clear everything?" << true << true;
  QTest::newRow("Clear All, No") << "bClearAll" << false << "Clear everything?" << false << false;
}

// Each command asks one question, and what follows depends on the answer alone.
void MainFormTest::clearCommands() {
  QFETCH(bool, cleared);
  MakeWindow();
  FillTwoRows();
  Find<QLineEdit>("e1")->setText("my.test");
  Find<QPlainTextEdit>("m1")->setPlainText("blog-a.test\nblog-b.test");
  prompts_.answers = {Fetch<bool>("answer")};

  QTest::mouseClick(window_->findChild<QPushButton*>(Fetch<QString>("button")), Qt::LeftButton);

  QCOMPARE(prompts_.asked, QStringList{"yesno: " + Fetch<QString>("question")});
  ResultsModel& model = window_->Model();
  // A cleared table keeps the header and one blank row, so it counts 2, against 3 with both rows
  // filled. HasRows() tells that blank row from real data.
  QCOMPARE(model.TableRowCount(), cleared ? 2 : 3);
  QCOMPARE(model.Table().HasRows(), !cleared);
  QCOMPARE(model.Table().Sort().Column, cleared ? -1 : 1);
  const bool inputsCleared = Fetch<bool>("inputsCleared");
  QCOMPARE(Find<QLineEdit>("e1")->text().isEmpty(), inputsCleared);
  QCOMPARE(Find<QPlainTextEdit>("m1")->toPlainText().isEmpty(), inputsCleared);
}

// With no run going, Exit closes without a question; wholeRunFromTheWindow() covers the refusal
// during a run. The hidden window object lives on until cleanup().
void MainFormTest::exitWhenIdleCloses() {
  MakeWindow();
  QTest::mouseClick(Find<QPushButton>("TBXButton2"), Qt::LeftButton);
  QVERIFY(!window_->isVisible());
  QVERIFY(prompts_.asked.isEmpty());
}

// Reads the settings the dialogs would open with, without opening them. Save and open must agree
// on suffix and filters, so that a saved project is listed when it is to be opened.
void MainFormTest::fileDialogs() {
  MakeWindow();
  QCOMPARE(window_->SaveDialog().defaultSuffix, QString("csv"));
  QCOMPARE(window_->SaveDialog().filters, (QStringList{"CSV Files (*.CSV)", "* (*)"}));
  QVERIFY(window_->SaveDialog().save);
  QCOMPARE(window_->OpenDialog().defaultSuffix, QString("csv"));
  QCOMPARE(window_->OpenDialog().filters, window_->SaveDialog().filters);
  QVERIFY(!window_->OpenDialog().save);
  QCOMPARE(window_->ReportDialog().defaultSuffix, QString("html"));
  QCOMPARE(window_->ReportDialog().filters, (QStringList{"HTML Files (*.HTML *.HTM)", "* (*)"}));
}

void MainFormTest::cancelledDialogsDoNothing() {
  MakeWindow();
  FillTwoRows();
  // No file has been queued in prompts_, so each dialog ends as if cancelled.
  for (const char* name : {"bSave", "bExport", "bOpen", "Button3"})
    QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton);
  // Save Project and Export to CSV share one dialog, hence dlgS twice.
  QCOMPARE(prompts_.dialogs, (QStringList{"dlgS", "dlgS", "dlgO", "dlgS2"}));
  QVERIFY(prompts_.asked.isEmpty());
  QCOMPARE(window_->Model().TableRowCount(), 3);
  QCOMPARE(window_->Model().Table().Sort().Column, 1);
}

namespace {

// Has to return void, because a failing QVERIFY leaves the function with a plain return.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QVERIFY(test::WriteWholeFile(path, bytes));
}

// The size is passed along so that a zero byte inside the text does not cut the result short.
QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void MainFormTest::saveAsksBeforeOverwriting_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<bool>("exists");
  QTest::addColumn<bool>("answer");
  QTest::addColumn<bool>("written");
  // The answer in this row is not used, since a new file raises no question.
  QTest::newRow("save, new file") << "bSave" << false << false << true;
  QTest::newRow("save, Cancel") << "bSave" << true << false << false;
  QTest::newRow("save, Yes") << "bSave" << true << true << true;
  QTest::newRow("export, Cancel") << "bExport" << true << false << false;
  QTest::newRow("export, Yes") << "bExport" << true << true << true;
}

// Saves or exports over a file that may exist. A refusal must leave the old bytes untouched, and a
// consent must replace them completely.
void MainFormTest::saveAsksBeforeOverwriting() {
  QFETCH(QString, button);
  QFETCH(bool, exists);
  QTemporaryDir dir;
  const QString path = dir.filePath("project.csv");
  if (exists) WriteAll(path, "old contents");
  MakeWindow();
  FillTwoRows();
  prompts_.files = {path};
  prompts_.answers = {Fetch<bool>("answer")};

  QTest::mouseClick(window_->findChild<QPushButton*>(button), Qt::LeftButton);

  const QStringList question{"yescancel: " + QString(TfrmMain::kOverwriteQuestion)};
  QCOMPARE(prompts_.asked, exists ? question : QStringList());
  // Both buttons write through SaveTableCsv and differ only in its second argument, true for
  // saving a project and false for an export. The expected bytes are made from the same table the
  // click wrote.
  const bool keep = button == "bSave";
  const QByteArray expected = Fetch<bool>("written")
                                  ? Bytes(SaveTableCsv(window_->Model().Table(), keep))
                                  : QByteArray("old contents");
  QCOMPARE(test::ReadWholeFile(path), expected);
  // The chosen path is remembered even when the user then declines to overwrite.
  QCOMPARE(window_->SaveDialog().lastFileName, path);
}

// The two rows fail at different points: in one the folder is not there, in the other the file
// exists but its folder takes no new entries.
void MainFormTest::saveFailureShowsError_data() {
  QTest::addColumn<bool>("readOnlyFolder");
  QTest::newRow("missing folder") << false;
  QTest::newRow("read-only folder") << true;
}

void MainFormTest::saveFailureShowsError() {
  QFETCH(bool, readOnlyFolder);
  // Folder permissions do not stop root, so the save would succeed and there would be no error to
  // check.
  if (readOnlyFolder && geteuid() == 0) QSKIP("root writes into read-only folders");
  QTemporaryDir dir;
  QString path = dir.filePath("missing/project.csv");
  if (readOnlyFolder) {
    path = dir.filePath("project.csv");
    WriteAll(path, "old contents");
    // Only the folder loses its write permission. The file already in it makes the window ask
    // about overwriting first, which is why an answer is queued.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    prompts_.answers = {true};
  }
  MakeWindow();
  FillTwoRows();
  prompts_.files = {path};
  QTest::mouseClick(Find<QPushButton>("bSave"), Qt::LeftButton);
  // The read-only case gives the overwrite question and then the error; in the missing folder
  // nothing exists to overwrite, so the error comes alone.
  QCOMPARE(prompts_.asked.size(), readOnlyFolder ? 2 : 1);
  QVERIFY(prompts_.asked.last().startsWith("error: "));
  QVERIFY2(prompts_.asked.last().contains(path), qPrintable(prompts_.asked.last()));
  if (readOnlyFolder) {
    QCOMPARE(test::ReadWholeFile(path), QByteArray("old contents"));
    // Write permission is given back so that the temporary folder can delete its contents when it
    // goes out of scope.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  } else {
    QVERIFY(!QFile::exists(path));
  }
}

void MainFormTest::openErrorsLeaveTable_data() {
  QTest::addColumn<QByteArray>("contents");  // "missing": no file
  QTest::addColumn<QString>("error");        // empty: none
  QTest::addColumn<int>("sortColumn");
  // A failed open changes nothing, so the sort on column 1 stays.
  QTest::newRow("missing file") << QByteArray("missing") << "Cannot open file \"" << 1;
  // An empty file is opened without an error. It brings no rows, so the cells stay, but the sort
  // is reset to -1.
  QTest::newRow("zero bytes") << QByteArray() << "" << -1;
}

void MainFormTest::openErrorsLeaveTable() {
  QFETCH(QByteArray, contents);
  QFETCH(QString, error);
  QTemporaryDir dir;
  const QString path = dir.filePath("in.csv");
  if (contents != "missing") WriteAll(path, contents);
  MakeWindow();
  FillTwoRows();
  // A copy taken before the click, because the reference from Table() would show the table after
  // it.
  const ResultsTable before = window_->Model().Table();
  prompts_.files = {path};

  QTest::mouseClick(Find<QPushButton>("bOpen"), Qt::LeftButton);

  if (error.isEmpty()) {
    QVERIFY(prompts_.asked.isEmpty());
  } else {
    QCOMPARE(prompts_.asked.size(), 1);
    QVERIFY2(prompts_.asked.first().startsWith("error: " + error),
             qPrintable(prompts_.asked.first()));
  }
  QCOMPARE(window_->Model().TableRowCount(), before.RowCount());
  // Compares each cell, header included, as the row count alone would not reveal replaced
  // contents.
  for (int r = 0; r < before.RowCount(); ++r)
    for (int c = 0; c < before.ColCount(); ++c)
      QCOMPARE(window_->Model().GetCell(c, r), before.GetCell(c, r));
  QCOMPARE(window_->Model().Table().Sort().Column, Fetch<int>("sortColumn"));
}

// Saves, clears and opens again. The cells and their order come back, but not the sort: a project
// file holds rows in the order they had, and the opened table counts as unsorted.
void MainFormTest::openRestoresSavedProject() {
  QTemporaryDir dir;
  const QString path = dir.filePath("project.csv");
  MakeWindow();
  FillTwoRows();
  const ResultsTable saved = window_->Model().Table();
  // One entry is used up by each dialog: the first by Save, the second by Open.
  prompts_.files = {path, path};
  QTest::mouseClick(Find<QPushButton>("bSave"), Qt::LeftButton);
  // Only Clear asks here, since the save before it went to a new file.
  prompts_.answers = {true};
  QTest::mouseClick(Find<QPushButton>("bClear"), Qt::LeftButton);
  QCOMPARE(window_->Model().TableRowCount(), 2);

  QTest::mouseClick(Find<QPushButton>("bOpen"), Qt::LeftButton);

  QCOMPARE(prompts_.dialogs, (QStringList{"dlgS", "dlgO"}));
  QCOMPARE(window_->Model().TableRowCount(), 3);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 6; ++c) QCOMPARE(window_->Model().GetCell(c, r), saved.GetCell(c, r));
  QCOMPARE(window_->Model().Table().Sort().Column, -1);
  QVERIFY(window_->Model().Table().HasRows());
}

// Gives the table three colours of its own and looks for them in the report, which shows that the
// report reads the table's palette at the moment of export.
void MainFormTest::htmlReportTakesPaletteColours() {
  QTemporaryDir dir;
  const QString path = dir.filePath("report");
  MakeWindow();
  FillTwoRows();
  auto* table = Find<ResultsView>("gRes");
  QPalette palette = table->palette();
  // The three colours differ from one another, so each can be found by itself: 0x12, 0x34, 0x56
  // appears in the report as #123456.
  palette.setColor(QPalette::Button, QColor(0x12, 0x34, 0x56));
  palette.setColor(QPalette::Base, QColor(0xAB, 0xCD, 0xEF));
  palette.setColor(QPalette::WindowText, QColor(0x01, 0x02, 0x03));
  table->setPalette(palette);
  prompts_.files = {path};

  QTest::mouseClick(Find<QPushButton>("Button3"), Qt::LeftButton);

  QCOMPARE(prompts_.dialogs, QStringList{"dlgS2"});
  QVERIFY(prompts_.asked.isEmpty());
  const QByteArray html = test::ReadWholeFile(path);
  QVERIFY2(html.contains("#123456"), html.constData());
  QVERIFY(html.contains("#ABCDEF"));
  QVERIFY(html.contains("#010203"));
  QVERIFY(html.contains("target=\"_blank\""));
}

void MainFormTest::startWithoutInput() {
  MakeWindow();
  Find<QLineEdit>("e1")->setText("my.test");
  // Lines holding only spaces or a tab count as no rows at all, so the run is refused before it
  // starts and the buttons keep their idle state.
  Find<QPlainTextEdit>("m1")->setPlainText("  \n\t\n");
  QTest::mouseClick(Find<QPushButton>("bStart"), Qt::LeftButton);
  QCOMPARE(prompts_.asked, QStringList{"info: There are no rows to check backlinks for."});
  QVERIFY(Find<QPushButton>("bStart")->isEnabled());
  QVERIFY(!Find<QPushButton>("bStop")->isEnabled());
}

void MainFormTest::keyboard() {
  MakeWindow();
  // Enter in Your URL starts a run like the Start button.
  auto* e1 = Find<QLineEdit>("e1");
  e1->setText("my.test");
  e1->setFocus();
  // The list is still empty, so the message about missing rows is the proof that Enter tried to
  // start a run.
  QTest::keyClick(e1, Qt::Key_Return);
  QCOMPARE(prompts_.asked, QStringList{"info: There are no rows to check backlinks for."});

  // Tab walks the inputs, then the table, then the command row left to right.
  QStringList order;
  QWidget* widget = e1;
  // Takes 13 stops, one for each name expected below. The focus chain also holds labels, unnamed
  // containers and Qt's own inner widgets, which the inner loop steps over because they are not
  // stops this test names.
  for (int i = 0; i < 13; ++i, widget = widget->nextInFocusChain()) {
    while (widget->focusPolicy() == Qt::NoFocus || widget->objectName().isEmpty() ||
           widget->objectName().startsWith("qt_"))
      widget = widget->nextInFocusChain();
    order << widget->objectName();
  }
  QCOMPARE(order, (QStringList{"e1", "cbMatch", "bStart", "bStop", "m1", "gRes", "bSave", "bOpen",
                               "bClear", "bClearAll", "bExport", "Button3", "TBXButton2"}));
  // A text edit normally takes Tab as a character, which would hold the keyboard user in the list.
  QVERIFY(Find<QPlainTextEdit>("m1")->tabChangesFocus());
  for (const char* name : {"e1", "cbMatch", "m1", "gRes", "barProgress"})
    QVERIFY2(!Find<QWidget>(name)->accessibleName().isEmpty(), name);
}

namespace {

// Serves pages by path after a delay, and answers each PageRank query with the rank of the page
// the query names.
void ServePages(test::TestServer& server, std::map<std::string, std::string> pages,
                std::map<std::string, int> ranks, std::chrono::milliseconds delay) {
  // The handler keeps copies of the maps, since it is called long after the arguments of
  // ServePages() are gone.
  server.Handle([pages, ranks, delay](const test::Request& request) {
    if (request.target.rfind("/tbr?", 0) == 0) {
      // The first name in map order that occurs anywhere in the query wins, so no name may be part
      // of another one. A query that names none of them gets rank 0.
      for (const auto& [name, rank] : ranks)
        if (request.target.find(name) != std::string::npos)
          return test::Action::Ok("Rank_1:1:" + std::to_string(rank));
      return test::Action::Ok("Rank_1:1:0");
    }
    const auto page = pages.find(request.Path());
    // A path that is not in the map answers 404, which tests use to get a page that is gone. This
    // answer and the ranks come at once; only served pages are delayed.
    if (page == pages.end()) return test::Action::Http(404);
    return test::Action::Ok(page->second).Delayed(delay);
  });
}

}  // namespace

// One complete run through the window: the commands refused while it lasts, then the sorted
// result, the chime and the buttons at its end.
void MainFormTest::wholeRunFromTheWindow() {
  const std::string link = R"(<a href="http://my.test/">)";
  test::TestServer server;
  ServePages(server,
             {{"/a-page", "<p>" + link + "Tools</a></p>"},
              {"/b-page", R"(<p><a href="http://my.test/" rel="nofollow">More</a></p>)"},
              {"/c-page", "<p>no link</p>"}},
             {{"a-page", 3}, {"b-page", 7}, {"c-page", 1}}, std::chrono::milliseconds(300));
  MakeWindow();
  // The settings are changed in a copy and set back before Start, so the run asks the local server
  // for its ranks.
  CheckSettings settings = window_->Controller().Settings();
  settings.pageRankHost = server.Url("");
  window_->Controller().SetSettings(settings);
  // The spy must exist before Start, as it records only signals sent after it was made.
  QSignalSpy finished(&window_->Controller(), &RunController::runFinished);
  Find<QLineEdit>("e1")->setText("my.test");
  QStringList lines;
  for (const char* page : {"/a-page", "/b-page", "/c-page"})
    lines << QString::fromStdString(server.Url("")) + page;
  Find<QPlainTextEdit>("m1")->setPlainText(lines.join('\n'));

  // The pages take 300 ms to answer, which leaves the run going while the next clicks are made.
  QTest::mouseClick(Find<QPushButton>("bStart"), Qt::LeftButton);
  QVERIFY(!Find<QPushButton>("bStart")->isEnabled());
  QVERIFY(Find<QPushButton>("bStop")->isEnabled());
  // Commands that must wait for the run say so; the header refuses too.
  const QString busy = "info: " + QString(RunController::kBusyMessage);
  QTest::mouseClick(Find<QPushButton>("TBXButton2"), Qt::LeftButton);
  QTest::mouseClick(Find<QPushButton>("bSave"), Qt::LeftButton);
  ResultsView* table = Find<ResultsView>("gRes");
  const QHeaderView& header = table->Header();
  // A click inside the first column's header, 13 pixels from its left edge, which would sort the
  // table if no run were going.
  QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                    QPoint(header.sectionViewportPosition(0) + 13, 9));
  // Exit, Save and the header are each refused with the same message. Save is refused before its
  // dialog opens, so no dialog is recorded.
  QCOMPARE(prompts_.asked, (QStringList{busy, busy, busy}));
  QVERIFY(window_->isVisible());
  QVERIFY(prompts_.dialogs.isEmpty());

  QVERIFY(finished.wait(20000));
  QCOMPARE(chime_.plays, 1);
  QVERIFY(Find<QPushButton>("bStart")->isEnabled());
  QVERIFY(!Find<QPushButton>("bStop")->isEnabled());
  // The finished run has put the table back to its first data row and sorted it by PageRank,
  // highest first.
  QCOMPARE(table->TopRow(), 1);
  ResultsModel& model = window_->Model();
  QCOMPARE(model.Table().Sort().Column, 2);
  QCOMPARE(model.Table().Sort().Direction, SortDirection::Descending);
  QStringList ranks;
  for (int r = 1; r < model.TableRowCount(); ++r)
    ranks << QString::fromStdString(model.GetCell(2, r));
  QCOMPARE(ranks, (QStringList{"7", "3", "1"}));
  // The sort moved /b-page with rank 7 to row 1. It has the link, but with nofollow, hence Yes and
  // then No. Row 3 is /c-page with rank 1 and no link.
  QCOMPARE(model.GetCell(4, 1), std::string("Yes"));
  QCOMPARE(model.GetCell(5, 1), std::string("No"));
  QCOMPARE(model.GetCell(4, 3), std::string("No"));
}

namespace {

// How the cell's text is drawn: some pixels of a clear blue, and some of a grey.
struct CellInk {
  bool blue = false;
  bool grey = false;
};

// Looks at each pixel of one cell in a picture of the viewport. The cell must be scrolled into
// view, because the picture holds only what is visible.
CellInk InkOf(ResultsView& view, int modelRow, int column) {
  const QImage image = view.viewport()->grab().toImage();
  const QRect rect = view.visualRect(view.model()->index(modelRow, column));
  CellInk ink;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      // On a scaled screen the picture has more pixels than the viewport has units. At a factor of
      // 2, a viewport 900 wide gives a picture 1800 wide, and x = 10 reads pixel 20.
      const QColor c = image.pixelColor(x * image.width() / view.viewport()->width(),
                                        y * image.height() / view.viewport()->height());
      // Blue must exceed both other channels by more than 100, so (0, 0, 255) counts and a pale
      // tint does not. Grey means equal channels below 200, which leaves out white and light
      // backgrounds but takes in black.
      if (c.blue() - c.red() > 100 && c.blue() - c.green() > 100) ink.blue = true;
      if (c.red() == c.green() && c.green() == c.blue() && c.red() < 200) ink.grey = true;
    }
  }
  return ink;
}

}  // namespace

void MainFormTest::outcomesShownApartFromTheCells() {
  test::TestServer server;
  // Only /plain is served, so /gone gets the 404. The empty rank map gives both pages rank 0.
  ServePages(server, {{"/plain", "<p>no link here</p>"}}, {}, std::chrono::milliseconds(0));
  MakeWindow();
  CheckSettings settings = window_->Controller().Settings();
  settings.pageRankHost = server.Url("");
  window_->Controller().SetSettings(settings);
  QSignalSpy finished(&window_->Controller(), &RunController::runFinished);
  Find<QLineEdit>("e1")->setText("my.test");
  const QString gone = QString::fromStdString(server.Url("/gone"));
  const QString plain = QString::fromStdString(server.Url("/plain"));
  Find<QPlainTextEdit>("m1")->setPlainText(gone + "\n" + plain);
  QTest::mouseClick(Find<QPushButton>("bStart"), Qt::LeftButton);
  QVERIFY(finished.wait(20000));

  ResultsModel& model = window_->Model();
  ResultsView* table = Find<ResultsView>("gRes");
  // Row 0 is the header, so 0 can stand for a page that has not been found yet.
  int goneRow = 0;
  int plainRow = 0;
  for (int r = 1; r < model.TableRowCount(); ++r) {
    // Both store exactly what a page without the link stores.
    QCOMPARE(model.GetCell(3, r), std::string("<a href=\"http://my.test\">not found</a>"));
    QCOMPARE(model.GetCell(4, r), std::string("No"));
    (FromBytes(model.GetCell(1, r)) == gone ? goneRow : plainRow) = r;
  }
  QVERIFY(goneRow != 0 && plainRow != 0);
  // The two pages have equal ranks, so their rows are looked up by URL instead of relying on their
  // order.
  const QModelIndex goneLink = model.index(model.ModelRow(goneRow), 3);
  const QModelIndex plainLink = model.index(model.ModelRow(plainRow), 3);
  QCOMPARE(goneLink.data(ResultsModel::OutcomeRole).toString(), QString("page-gone"));
  QCOMPARE(plainLink.data(ResultsModel::OutcomeRole).toString(), QString("link-missing"));
  QCOMPARE(goneLink.data(ResultsModel::OutcomeNoteRole).toString(), QString("404 page gone"));
  QVERIFY(plainLink.data(ResultsModel::OutcomeNoteRole).toString().isEmpty());

  // Drawn apart: the lost-looking link in blue, the unchecked one in grey with its reason.
  table->selectionModel()->clear();
  // A selected row is painted in highlight colours, so the selection is cleared before the ink is
  // judged.
  const CellInk goneInk = InkOf(*table, goneLink.row(), 3);
  const CellInk plainInk = InkOf(*table, plainLink.row(), 3);
  QVERIFY(plainInk.blue);
  QVERIFY(goneInk.grey);
  QVERIFY(!goneInk.blue);
  // The delegate is asked directly for its hint, with the cell's rectangle and font filled in, so
  // no mouse has to hover over the table.
  QStyleOptionViewItem option;
  option.initFrom(table->viewport());
  option.rect = table->visualRect(goneLink);
  option.font = table->font();
  const QString hint = table->Delegate().HintText(option, goneLink);
  QVERIFY2(hint.contains("page gone") && hint.contains("HTTP 404 Not Found"), qPrintable(hint));

  // The counts under the table; a count selects its rows.
  auto* line = Find<QLabel>("outcomeLine");
  QVERIFY(line->text().contains(">1 link missing</a>"));
  QVERIFY(line->text().contains(">1 page gone</a>"));
  // Sends what a click on that count in the label would send.
  emit line->linkActivated("page-gone");
  const QModelIndexList selected = table->selectionModel()->selectedRows();
  QCOMPARE(selected.size(), 1);
  QCOMPARE(selected.first().row(), goneLink.row());

  // Nothing of it reaches the files: the rows are saved as a page without the link is.
  const std::string project = SaveTableCsv(model.Table(), true);
  // Builds the line the file must hold: rank 0, the link cell in quotes with its inner quotes
  // doubled, then No and Yes. The 404 note has no place in it.
  const std::string goneLine = std::to_string(goneRow) + "," + model.GetCell(1, goneRow) +
                               ",0,\"<a href=\"\"http://my.test\"\">not found</a>\",No,Yes\r\n";
  QVERIFY2(project.find(goneLine) != std::string::npos, project.c_str());
  QTest::mouseClick(Find<QPushButton>("bClear"), Qt::LeftButton);
}

// A run over a page search engines leave out and a page with several links: the outcome line
// counts the first among the linked pages, and the link cells' hints say what each page holds.
void MainFormTest::linkedPagesNotIndexableAndSeveralLinks() {
  test::TestServer server;
  // /noindex links to the target but keeps search engines away, /several has two links to the same
  // site, and /plain has none.
  ServePages(
      server,
      {{"/noindex",
        R"(<meta name="robots" content="noindex"><a href="http://my.test/">hidden</a>)"},
       {"/several", R"(<a href="http://my.test/">one</a> <a href="http://my.test/more">two</a>)"},
       {"/plain", "<p>no link here</p>"}},
      {}, std::chrono::milliseconds(0));
  MakeWindow();
  CheckSettings settings = window_->Controller().Settings();
  settings.pageRankHost = server.Url("");
  window_->Controller().SetSettings(settings);
  QSignalSpy finished(&window_->Controller(), &RunController::runFinished);
  Find<QLineEdit>("e1")->setText("http://my.test/");
  Find<QPlainTextEdit>("m1")->setPlainText(QString::fromStdString(
      server.Url("/noindex") + "\n" + server.Url("/several") + "\n" + server.Url("/plain")));
  QTest::mouseClick(Find<QPushButton>("bStart"), Qt::LeftButton);
  QVERIFY(finished.wait(20000));

  const QString line = Find<QLabel>("outcomeLine")->text();
  // The page with noindex is counted twice, once among the 2 linked and once as not indexable, so
  // the three pages give 2, 1 and 1. Its count is a span and not an anchor, so it cannot be
  // clicked as the others can.
  QVERIFY2(line.contains(">2 linked</a>, <span") && line.contains(">1 not indexable</span>, <a") &&
               line.contains(">1 link missing</a>"),
           qPrintable(line));
  ResultsModel& model = window_->Model();
  ResultsView* table = Find<ResultsView>("gRes");
  std::map<std::string, QString> hints;
  for (int r = 1; r < model.TableRowCount(); ++r) {
    const QModelIndex link = model.index(model.ModelRow(r), ResultsTable::kLinkColumn);
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.rect = table->visualRect(link);
    option.font = table->font();
    // The server's base URL is cut off the front, so the hints can be looked up by path, such as
    // /several.
    hints[model.GetCell(1, r).substr(server.Url("").size())] =
        table->Delegate().HintText(option, link);
  }
  QVERIFY2(hints["/noindex"].contains("not indexable: noindex in a robots meta tag"),
           qPrintable(hints["/noindex"]));
  // The link to /more counts as well, although Your URL names the root page: the hint gathers
  // links to the whole site.
  QVERIFY2(hints["/several"].contains("2 links to your site on this page") &&
               hints["/several"].contains("two \u2192 http://my.test/more"),
           qPrintable(hints["/several"]));
  // With a single link there is nothing to list, so the hint leaves that part out.
  QVERIFY(!hints["/noindex"].contains("links to your site"));
  QTest::mouseClick(Find<QPushButton>("bClear"), Qt::LeftButton);
}

// A reopened project checked again: the rows that changed are marked and say how, and nothing of
// it reaches the saved project.
void MainFormTest::recheckMarksWhatChanged() {
  test::TestServer server;
  // The pages as they are now. The project written below tells of the last check, and the
  // differences between the two are what the run has to find.
  ServePages(server,
             {{"/kept", R"(<a href="http://my.test/">kept</a>)"},
              {"/lost", "<p>the link is gone</p>"},
              {"/newly", R"(<a href="http://my.test/">newly</a>)"}},
             {{"kept", 5}, {"lost", 3}, {"newly", 1}}, std::chrono::milliseconds(0));
  QTemporaryDir dir;
  const QString projectPath = dir.filePath("project.csv");
  const auto url = [&](const char* path) { return QByteArray::fromStdString(server.Url(path)); };
  // Not in PageRank order: the run's sort moves rows, and their changes with them.
  const QByteArray head = "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow\r\n";
  const QByteArray link = ",\"<a href=\"\"http://my.test/\"\">";
  // In the project /newly had no link while /lost and /kept had one. On the server /newly now
  // links and /lost no longer does, so one row is found, one is lost and one is unchanged.
  WriteAll(projectPath, head + "1," + url("/newly") + ",1" + link + "not found</a>\",No,Yes\r\n" +
                            "2," + url("/lost") + ",3" + link + "lost</a>\",Yes,Yes\r\n" + "3," +
                            url("/kept") + ",5" + link + "kept</a>\",Yes,Yes\r\n");
  MakeWindow();
  CheckSettings settings = window_->Controller().Settings();
  settings.pageRankHost = server.Url("");
  settings.confirmDelay = std::chrono::milliseconds(100);
  window_->Controller().SetSettings(settings);
  QSignalSpy finished(&window_->Controller(), &RunController::runFinished);
  // Your URL is not typed in here; the run works from what the opened project provides.
  prompts_.files = {projectPath};
  QTest::mouseClick(Find<QPushButton>("bOpen"), Qt::LeftButton);
  QTest::mouseClick(Find<QPushButton>("bStart"), Qt::LeftButton);
  QVERIFY(finished.wait(20000));

  ResultsModel& model = window_->Model();
  ResultsView* table = Find<ResultsView>("gRes");
  // Cells are kept by URL, because the run's sort has moved the rows: /kept with rank 5 now comes
  // first, though it was last in the file.
  std::map<std::string, QModelIndex> numberCell;
  for (int r = 1; r < model.TableRowCount(); ++r)
    numberCell[model.GetCell(1, r)] = model.index(model.ModelRow(r), 0);
  const QModelIndex lost = numberCell[server.Url("/lost")];
  const QModelIndex found = numberCell[server.Url("/newly")];
  const QModelIndex kept = numberCell[server.Url("/kept")];
  QCOMPARE(lost.data(ResultsModel::ChangeRole).toString(), QString("lost"));
  QCOMPARE(found.data(ResultsModel::ChangeRole).toString(), QString("found"));
  // An unchanged row gives no value at all, not an empty text.
  QVERIFY(kept.data(ResultsModel::ChangeRole).isNull());

  // The marks in the No. column: red for the lost link, green for the new one, none for the rest.
  table->selectionModel()->clear();
  // At least 16 pixels are asked for, so the mark's exact shape may change. The opposite colour
  // must be missing altogether, which would catch a row painted with both marks.
  QVERIFY(test::PixelsOf(*table, lost, CellDelegate::kAttentionMarkColor) >= 16);
  QCOMPARE(test::PixelsOf(*table, lost, CellDelegate::kFoundMarkColor), 0);
  QVERIFY(test::PixelsOf(*table, found, CellDelegate::kFoundMarkColor) >= 16);
  QCOMPARE(test::PixelsOf(*table, kept, CellDelegate::kAttentionMarkColor), 0);
  QCOMPARE(test::PixelsOf(*table, kept, CellDelegate::kFoundMarkColor), 0);
  QStyleOptionViewItem option;
  option.initFrom(table->viewport());
  option.rect = table->visualRect(lost);
  option.font = table->font();
  const QString hint = table->Delegate().HintText(option, lost);
  QVERIFY2(hint.contains("lost: the page linked here at the last check") &&
               hint.contains("link missing"),
           qPrintable(hint));
  // The same hint is expected over the No. cell and the link cell, so the option's rectangle moves
  // to the second cell and the texts are compared.
  const QModelIndex lostLink = lost.siblingAtColumn(3);
  option.rect = table->visualRect(lostLink);
  QCOMPARE(table->Delegate().HintText(option, lostLink), hint);

  // Counted under the table after the outcomes; a count selects its rows.
  auto* line = Find<QLabel>("outcomeLine");
  QVERIFY2(line->text().contains("since the last check: ") && line->text().contains("1 lost") &&
               line->text().contains(">1 found</a>"),
           qPrintable(line->text()));
  // The prefix sets changes apart from outcomes, which are sent without one, as in "page-gone".
  emit line->linkActivated("change:lost");
  const QModelIndexList selected = table->selectionModel()->selectedRows();
  QCOMPARE(selected.size(), 1);
  QCOMPARE(selected.first().row(), lost.row());

  // Saved as a plain run of the same pages saves.
  const QString recheckPath = dir.filePath("recheck.csv");
  // The rechecked table is saved before Clear empties it. The same pages are then checked afresh
  // and saved under another name, and the two files have to agree.
  prompts_.files = {recheckPath};
  QTest::mouseClick(Find<QPushButton>("bSave"), Qt::LeftButton);
  prompts_.answers = {true};
  QTest::mouseClick(Find<QPushButton>("bClear"), Qt::LeftButton);
  // Clearing also forgets the changes. The run that follows has no earlier check to compare with,
  // so the counts are still empty after it.
  QVERIFY(model.ChangeCounts().empty());
  Find<QLineEdit>("e1")->setText("http://my.test/");
  // The URLs go in the same order as in the project, so both tables start from the same rows.
  Find<QPlainTextEdit>("m1")->setPlainText(
      QString::fromLatin1(url("/newly") + "\n" + url("/lost") + "\n" + url("/kept")));
  QTest::mouseClick(Find<QPushButton>("bStart"), Qt::LeftButton);
  QVERIFY(finished.wait(20000));
  QVERIFY(model.ChangeCounts().empty());
  const QString plainPath = dir.filePath("plain.csv");
  prompts_.files = {plainPath};
  QTest::mouseClick(Find<QPushButton>("bSave"), Qt::LeftButton);
  // Neither save nor the second run was turned away with a message, so both files come from
  // finished work.
  QVERIFY(prompts_.informations.isEmpty());
  QCOMPARE(test::ReadWholeFile(recheckPath), test::ReadWholeFile(plainPath));
  // Two empty files would also be equal; this text shows that the table was really written.
  QVERIFY(test::ReadWholeFile(plainPath).contains("not found"));
}

// Closes the window while all of its workers wait for answers that are 20 seconds away. Closing
// has to break off those requests instead of waiting for them.
void MainFormTest::closingDuringSlowRunEndsQuickly() {
  test::TestServer server;
  ServePages(server, {{"/slow", "<p>slow</p>"}}, {}, std::chrono::milliseconds(20000));
  MakeWindow();
  CheckSettings settings = window_->Controller().Settings();
  settings.pageRankHost = server.Url("");
  window_->Controller().SetSettings(settings);
  Find<QLineEdit>("e1")->setText("my.test");
  QStringList lines;
  // Six pages for four workers, so two are still queued when the window closes and must not be
  // started.
  for (int i = 0; i < 6; ++i) lines << QString::fromStdString(server.Url("")) + "/slow";
  Find<QPlainTextEdit>("m1")->setPlainText(lines.join('\n'));
  QTest::mouseClick(Find<QPushButton>("bStart"), Qt::LeftButton);
  // The four slots' pages are asked for (each with its PageRank).
  QVERIFY(server.WaitForRequests(8, std::chrono::seconds(10)));
  QVERIFY(window_->Controller().IsBusy(false));

  QElapsedTimer timer;
  // Started before close() and read after reset(), so the time covers the destructor as well,
  // where waiting for workers would show.
  timer.start();
  window_->close();
  // The window is destroyed here rather than in cleanup(), which runs only after the local server
  // is gone and would fall outside the measured time.
  window_.reset();
  // The pages would answer after 20 s; a sanitized build on a loaded machine gets room.
  QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

// Writes the main function, which creates the application object the widgets need and runs the
// tests. The class declaration is all it needs, so a test may be defined below it.
QTEST_MAIN(MainFormTest)
// A dropped export fills the table, each link with its own target, and the first run compares
// with what it said; a dropped plain list and Import list… fill the list box; Export to Excel…
// writes the workbook.
void MainFormTest::droppedExportFillsTheTable() {
  test::TestServer server;
  ServePages(server,
             {{"/kept", R"(<a href="http://my.test/">Kept</a>)"},
              {"/gone", "<p>the link is gone</p>"},
              {"/other", R"(<a href="http://other.test/">other</a>)"}},
             {}, std::chrono::milliseconds(0));
  QTemporaryDir dir;
  const auto url = [&](const char* path) { return QByteArray::fromStdString(server.Url(path)); };
  const QString exportPath = dir.filePath("backlinks.csv");
  // Each row names its own target and anchor. /gone no longer links, and /other links to its
  // target with the text "other" where the export says "Old text".
  WriteAll(exportPath, "Referring page URL,Target URL,Anchor,Nofollow\r\n" + url("/kept") +
                           ",http://my.test/,Kept,false\r\n" + url("/gone") +
                           ",http://my.test/,Gone,false\r\n" + url("/other") +
                           ",http://other.test/,Old text,false\r\n");
  MakeWindow();
  CheckSettings settings = window_->Controller().Settings();
  settings.pageRankHost = server.Url("");
  settings.confirmDelay = std::chrono::milliseconds(100);
  window_->Controller().SetSettings(settings);

  auto* list = Find<QPlainTextEdit>("m1");
  // Imitates dropping one local file on the list. sendEvent() returns only after the event has
  // been handled, so the data may live on the stack. The result is true only if both events were
  // accepted.
  const auto drop = [&](const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // As a drag does: the drop goes to the widget that took the drag when it entered.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // A scroll area gets its drag and drop events through the viewport, so both are sent there and
    // not to the text edit itself.
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &event);
    return enter.isAccepted() && event.isAccepted();
  };
  QVERIFY(drop(exportPath));
  ResultsModel& model = window_->Model();
  std::map<std::string, std::string> targets;
  // Reads the target out of each stored link cell, which shows that rows keep different targets
  // and are not all given one.
  for (int r = 1; r < model.TableRowCount(); ++r)
    targets[model.GetCell(1, r)] = ExtractHref(model.Table().StoredCell(3, r));
  const std::map<std::string, std::string> expected = {
      {server.Url("/kept"), "http://my.test/"},
      {server.Url("/gone"), "http://my.test/"},
      {server.Url("/other"), "http://other.test/"}};
  QCOMPARE(targets, expected);
  // An export goes into the table, so the list box must stay empty.
  QVERIFY(list->toPlainText().isEmpty());
  QVERIFY2(
      Find<QStatusBar>("barStatus")->currentMessage().contains("Ahrefs backlinks export: 3 links"),
      qPrintable(Find<QStatusBar>("barStatus")->currentMessage()));

  QSignalSpy finished(&window_->Controller(), &RunController::runFinished);
  QTest::mouseClick(Find<QPushButton>("bStart"), Qt::LeftButton);
  QVERIFY(finished.wait(20000));
  // The changes are relative to the export, as nothing was checked before. /kept matches it, /gone
  // has lost its link, and /other still has its link but with another anchor text.
  std::map<std::string, QString> changes;
  for (int r = 1; r < model.TableRowCount(); ++r)
    changes[model.GetCell(1, r)] =
        model.index(model.ModelRow(r), 0).data(ResultsModel::ChangeRole).toString();
  const std::map<std::string, QString> expectedChanges = {
      {server.Url("/kept"), QString()},
      {server.Url("/gone"), QString("lost")},
      {server.Url("/other"), QString("anchor-changed")}};
  QCOMPARE(changes, expectedChanges);

  const QString xlsxPath = dir.filePath("results.xlsx");
  prompts_.files = {xlsxPath};
  window_->ExportExcel();
  QFile workbook(xlsxPath);
  QVERIFY(workbook.open(QIODevice::ReadOnly));
  // An xlsx workbook is a ZIP archive, and those begin with the letters PK.
  QCOMPARE(workbook.read(2), QByteArray("PK"));

  const QString listPath = dir.filePath("list.txt");
  // The comma after the first URL must not make the file pass for a CSV export. It is a plain
  // list, and its text reaches the box unaltered.
  WriteAll(listPath, url("/kept") + ",with a comma\n" + url("/gone") + "\n");
  QVERIFY(drop(listPath));
  QCOMPARE(list->toPlainText().toUtf8(), url("/kept") + ",with a comma\n" + url("/gone") + "\n");
  // The box is emptied first, so the text compared next can only come from the import.
  list->clear();
  prompts_.files = {listPath};
  window_->ImportListFile();
  QCOMPARE(list->toPlainText().toUtf8(), url("/kept") + ",with a comma\n" + url("/gone") + "\n");
  // Only the export and the import opened a dialog; the drops did without.
  QCOMPARE(prompts_.dialogs, QStringList({"dlgExcel", "dlgImport"}));

  // A file that is no list is refused, and the table stays as it was.
  const QString otherPath = dir.filePath("other.csv");
  WriteAll(otherPath, "name,count\nfoo,1\n");
  // The drop itself is accepted, as the file is judged by its contents and only then refused with
  // a message.
  QVERIFY(drop(otherPath));
  // The header and the three links of the first drop.
  QCOMPARE(model.TableRowCount(), 4);
  QVERIFY2(prompts_.informations.last().contains("Cannot read \"other.csv\" as a backlink list"),
           qPrintable(prompts_.informations.last()));
}

#include "MainFormTest.moc"
