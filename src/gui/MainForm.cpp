/*
 * Builds the main window and turns its clicks, drops and menu commands into work for a table model
 * and a run controller. The constructor picks the outside services, makes the model, then the
 * controller that fills it, then the widgets that show it, and connects them last. During a run,
 * the controller's signals drive the progress bar, the buttons, the view and the chime, while the
 * model's outcome counts are rewritten as links under the table. Loading builds a separate table
 * and swaps it in once it has succeeded; saving asks for a name, makes the content and writes it
 * through one shared routine. The destructor undoes this in a fixed order, because the workers and
 * the view both use the model.
 */
#include "gui/MainForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <exception>

#include "core/check/ExportRows.h"
#include "core/formats/BacklinkExport.h"
#include "core/formats/CsvReader.h"
#include "core/formats/CsvWriter.h"
#include "core/formats/HtmlReport.h"
#include "engine/FileStore.h"
#include "engine/RankImportJob.h"
#include "engine/ResultsModel.h"
#include "engine/RunController.h"
#include "engine/RunPreferences.h"
#include "engine/XlsxWorkbook.h"
#include "gui/CellDelegate.h"
#include "gui/Chime.h"
#include "gui/LinkOpener.h"
#include "gui/ResultsView.h"
#include "gui/WidgetDialogs.h"
#include "gui/WidgetPrompts.h"

namespace corvenna {

namespace {

// The height of 21 matches the edit field and the match box, so the controls in Your URL's row
// line up. The object name is separate from the caption, so a caption can change without affecting
// a lookup by name.
QPushButton* MakeButton(const QString& name, const QString& caption, int width, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setFixedSize(width, 21);
  button->setAutoDefault(false);
  return button;
}

// The outcome line's links to a change begin so; an outcome's link is its bare name.
const QString kChangeLink = QStringLiteral("change:");

// QColor::rgb() carries the alpha value in its top byte, and the mask drops it: opaque white
// 0xFFFFFFFF becomes 0xFFFFFF.
std::uint32_t Rgb(const QColor& color) {
  return color.rgb() & 0xFFFFFFu;
}

}  // namespace

// An empty WindowServices has four null members, so the main constructor makes the program's own
// services.
TfrmMain::TfrmMain(QWidget* parent) : TfrmMain(WindowServices{}, parent) {}

// The order of the steps matters. The layout hands the model and the link opener to the view, the
// connections need both the controller and the widgets, and the saved settings are shown in a box
// that BuildLayout creates.
TfrmMain::TfrmMain(const WindowServices& services, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Corvenna 1.0"));

  // A service passed in is borrowed: the window keeps a bare pointer, so the caller must keep the
  // object alive as long as the window. One made here belongs to the matching own… member. The
  // rest of the code uses the bare pointer and need not know which case applies.
  if (services.prompts) {
    prompts_ = services.prompts;
  } else {
    ownPrompts_ = std::make_unique<WidgetPrompts>(this);
    prompts_ = ownPrompts_.get();
  }
  if (services.links) {
    links_ = services.links;
  } else {
    ownLinks_ = std::make_unique<DesktopLinkOpener>();
    links_ = ownLinks_.get();
  }
  // Made even when a player is passed in, because WriteChimeAndSetUp writes the sound file through
  // it. The passed-in player replaces just the playing.
  ownChime_ = std::make_unique<Chime>();
  chime_ = services.chime ? services.chime : ownChime_.get();
  if (services.dialogs) {
    dialogs_ = services.dialogs;
  } else {
    ownDialogs_ = std::make_unique<WidgetDialogs>(this);
    dialogs_ = ownDialogs_.get();
  }

  // The second value is true for the dialogs that save and false for those that open. Each state
  // is kept for the life of the window, and SaveToChosenFile takes the path from its lastFileName.
  saveDialog_ = {QStringLiteral("dlgS"),
                 true,
                 QStringLiteral("csv"),
                 {QStringLiteral("CSV Files (*.CSV)"), QStringLiteral("* (*)")},
                 {}};
  openDialog_ = {QStringLiteral("dlgO"),
                 false,
                 QStringLiteral("csv"),
                 {QStringLiteral("CSV Files (*.CSV)"), QStringLiteral("* (*)")},
                 {}};
  reportDialog_ = {QStringLiteral("dlgS2"),
                   true,
                   QStringLiteral("html"),
                   {QStringLiteral("HTML Files (*.HTML *.HTM)"), QStringLiteral("* (*)")},
                   {}};
  jsonLinesDialog_ = {QStringLiteral("dlgJsonLines"),
                      true,
                      QStringLiteral("jsonl"),
                      {QStringLiteral("JSON Lines Files (*.JSONL)"), QStringLiteral("* (*)")},
                      {}};

  importDialog_ = {QStringLiteral("dlgImport"),
                   false,
                   QStringLiteral("csv"),
                   {QStringLiteral("Backlink lists (*.CSV *.TSV *.TXT)"), QStringLiteral("* (*)")},
                   {}};
  excelDialog_ = {QStringLiteral("dlgExcel"),
                  true,
                  QStringLiteral("xlsx"),
                  {QStringLiteral("Excel Workbooks (*.XLSX)"), QStringLiteral("* (*)")},
                  {}};
  // The model comes first because the controller is given a reference to it, along with the
  // prompts chosen above.
  model_ = std::make_unique<ResultsModel>();
  controller_ = std::make_unique<RunController>(*model_, *prompts_);
  controller_->Timer().setObjectName(QStringLiteral("tmrController"));
  BuildLayout();
  BuildMenus();
  ConnectController();
  WriteChimeAndSetUp();
  ReadLinkDates();
}

TfrmMain::~TfrmMain() {
  // An import still running is cancelled; the store stays as it was.
  rankImport_.reset();
  // Running downloads are told to stop, then the workers are waited for (the
  // controller's destructor), while the view and the table still exist.
  controller_->AbortDownloads();
  // Reset by hand rather than left to member destruction, which would come after the body of this
  // destructor and so after the view is gone.
  controller_.reset();
  // As a child widget the view would otherwise be deleted by the base class, after the members,
  // model included, have been destroyed. Deleting it here also takes it off its parent's list of
  // children, so it is not deleted twice.
  delete resultsView_;
  resultsView_ = nullptr;
}

// The path is filled in even when the write failed, since Chime sets it before opening a file. A
// path here is therefore no proof that the file exists.
QString TfrmMain::ChimePath() const {
  return chimePath_;
}

// Settings go to the controller and to the match box before the chime is written, so a failure
// there is reported with the window already set up.
void TfrmMain::WriteChimeAndSetUp() {
  const RunPreferences preferences = LoadRunPreferences();
  ApplyRunPreferences(preferences, *controller_);
  ShowLinkMatch(preferences.linkMatch);
  ShowRanksInUse();
  const QString error = ownChime_->WriteFile();
  chimePath_ = ownChime_->FilePath();
  // The window opens all the same; runs then end without a sound.
  if (!error.isEmpty()) prompts_->Error(error);
}

// Stacks a settings panel of fixed height, the results, and a command bar of fixed height; the
// results take up whatever height is left. The widgets get parents, directly or through their
// layouts, so Qt deletes them with the window and the members are plain pointers.
void TfrmMain::BuildLayout() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("frmMainClient"));
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  settingsPanel_ = new QWidget(central);
  settingsPanel_->setObjectName(QStringLiteral("pnlSettings"));
  // A plain child widget lets its parent's background show through unless this is set, and the
  // white palette below would have no effect.
  settingsPanel_->setAutoFillBackground(true);
  QPalette white = settingsPanel_->palette();
  white.setColor(QPalette::Window, Qt::white);
  settingsPanel_->setPalette(white);
  settingsPanel_->setFixedHeight(205);
  // Column 0 takes the spare width while columns 1 and 2 hold Start and Stop. Row 4, the list box,
  // takes the spare height.
  auto* input = new QGridLayout(settingsPanel_);
  input->setContentsMargins(24, 12, 17, 20);
  input->setHorizontalSpacing(8);
  input->setVerticalSpacing(4);
  yourUrlLabel_ = new QLabel(QStringLiteral("&Your URL"), settingsPanel_);
  yourUrlLabel_->setObjectName(QStringLiteral("Keywords"));
  yourUrlEdit_ = new QLineEdit(settingsPanel_);
  yourUrlEdit_->setObjectName(QStringLiteral("e1"));
  yourUrlEdit_->setFixedHeight(21);
  // The buddy is what makes the label's Alt+Y move the focus to the edit field.
  yourUrlLabel_->setBuddy(yourUrlEdit_);
  // Which links count, as corvenna-check's --match.
  linkMatchChoice_ = new QComboBox(settingsPanel_);
  linkMatchChoice_->setObjectName(QStringLiteral("cbMatch"));
  linkMatchChoice_->setFixedHeight(21);
  // Each item carries its LinkMatch value as data, and the code looks items up by that value, not
  // by position. The items can be reordered or reworded without changing what a saved setting
  // means.
  linkMatchChoice_->addItem(QStringLiteral("begins with Your URL"),
                            static_cast<int>(LinkMatch::Prefix));
  linkMatchChoice_->addItem(QStringLiteral("the same page"), static_cast<int>(LinkMatch::Exact));
  linkMatchChoice_->addItem(QStringLiteral("any page on its host"),
                            static_cast<int>(LinkMatch::Host));
  linkMatchChoice_->addItem(QStringLiteral("any page of its domain"),
                            static_cast<int>(LinkMatch::Domain));
  linkMatchChoice_->setAccessibleName(QStringLiteral("Links that count"));
  startButton_ =
      MakeButton(QStringLiteral("bStart"), QStringLiteral("&Start"), 101, settingsPanel_);
  stopButton_ = MakeButton(QStringLiteral("bStop"), QStringLiteral("S&top"), 100, settingsPanel_);
  stopButton_->setEnabled(false);
  backlinkListLabel_ = new QLabel(QStringLiteral("&Backlink URL (one per line)"), settingsPanel_);
  backlinkListLabel_->setObjectName(QStringLiteral("Label1"));
  backlinkListEdit_ = new QPlainTextEdit(settingsPanel_);
  backlinkListEdit_->setObjectName(QStringLiteral("m1"));
  // A scrolling text widget receives drag and drop events on its viewport, so a filter on the
  // widget itself would not see them.
  backlinkListEdit_->viewport()->installEventFilter(this);
  backlinkListEdit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  backlinkListEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  backlinkListEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the next control; a list of URLs has no use for tab characters.
  backlinkListEdit_->setTabChangesFocus(true);
  backlinkListEdit_->setAccessibleName(QStringLiteral("Backlink URLs"));
  yourUrlEdit_->setAccessibleName(QStringLiteral("Your URL"));
  backlinkListLabel_->setBuddy(backlinkListEdit_);
  input->addWidget(yourUrlLabel_, 0, 0, 1, 3);
  auto* yourUrlRow = new QHBoxLayout;
  yourUrlRow->setSpacing(8);
  yourUrlRow->addWidget(yourUrlEdit_, 1);
  yourUrlRow->addWidget(linkMatchChoice_);
  input->addLayout(yourUrlRow, 1, 0);
  input->addWidget(startButton_, 1, 1);
  input->addWidget(stopButton_, 1, 2);
  input->addItem(new QSpacerItem(0, 6), 2, 0);
  input->addWidget(backlinkListLabel_, 3, 0, 1, 3);
  input->addWidget(backlinkListEdit_, 4, 0, 1, 3);
  input->setColumnStretch(0, 1);
  input->setRowStretch(4, 1);
  column->addWidget(settingsPanel_);

  auto* pnlMain = new QWidget(central);
  pnlMain->setObjectName(QStringLiteral("pnlMain"));
  auto* mainColumn = new QVBoxLayout(pnlMain);
  mainColumn->setContentsMargins(4, 4, 4, 4);
  mainColumn->setSpacing(0);
  auto* pnlResults = new QWidget(pnlMain);
  pnlResults->setObjectName(QStringLiteral("pnlResults"));
  auto* results = new QVBoxLayout(pnlResults);
  results->setContentsMargins(0, 0, 0, 0);
  results->setSpacing(0);
  resultsView_ = new ResultsView(*model_, pnlResults);
  resultsView_->SetLinkOpener(links_);
  // The view asks through this function each time, so it gets the controller's state at that
  // moment. It must not be called once controller_ is reset, and the destructor deletes the view
  // straight after that.
  resultsView_->SetBusyTest([this] { return controller_->IsBusy(true); });
  progressBar_ = new QProgressBar(pnlResults);
  progressBar_->setObjectName(QStringLiteral("barProgress"));
  progressBar_->setFixedHeight(16);
  progressBar_->setTextVisible(false);
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  results->addWidget(resultsView_, 1);
  outcomeLine_ = new QLabel(pnlResults);
  outcomeLine_->setObjectName(QStringLiteral("outcomeLine"));
  outcomeLine_->setFixedHeight(18);
  outcomeLine_->setTextFormat(Qt::RichText);
  // These flags let the counts be followed by mouse or keyboard; linkActivated then reports the
  // address to ConnectController's handler.
  outcomeLine_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  outcomeLine_->setAccessibleName(QStringLiteral("Outcomes of the last run"));
  results->addWidget(outcomeLine_);
  results->addWidget(progressBar_);
  mainColumn->addWidget(pnlResults, 1);

  auto* panel3 = new QFrame(pnlMain);
  panel3->setObjectName(QStringLiteral("Panel3"));
  panel3->setFrameShape(QFrame::StyledPanel);
  panel3->setFrameShadow(QFrame::Sunken);
  panel3->setFixedHeight(50);
  auto* commands = new QHBoxLayout(panel3);
  commands->setContentsMargins(14, 0, 14, 0);
  commands->setSpacing(6);
  // The letter after an ampersand is the Alt shortcut. The labels and buttons built here use Y, S,
  // T, B, P, O, L, A, C, H and X, once each; a letter used twice would move the focus between its
  // owners instead of clicking a button.
  saveButton_ = MakeButton(QStringLiteral("bSave"), QStringLiteral("Save &Project"), 101, panel3);
  openButton_ = MakeButton(QStringLiteral("bOpen"), QStringLiteral("&Open Project"), 100, panel3);
  clearButton_ = MakeButton(QStringLiteral("bClear"), QStringLiteral("C&lear"), 100, panel3);
  clearAllButton_ =
      MakeButton(QStringLiteral("bClearAll"), QStringLiteral("Clear &All"), 100, panel3);
  exportCsvButton_ =
      MakeButton(QStringLiteral("bExport"), QStringLiteral("Export to &CSV"), 100, panel3);
  exportHtmlButton_ =
      MakeButton(QStringLiteral("Button3"), QStringLiteral("Export to &HTML"), 100, panel3);
  exitButton_ = MakeButton(QStringLiteral("TBXButton2"), QStringLiteral("E&xit"), 100, panel3);
  for (QPushButton* button : {saveButton_, openButton_, clearButton_, clearAllButton_,
                              exportCsvButton_, exportHtmlButton_})
    commands->addWidget(button);
  commands->addStretch(1);
  commands->addWidget(exitButton_);
  mainColumn->addWidget(panel3);
  column->addWidget(pnlMain, 1);
  setCentralWidget(central);

  resultsView_->setAccessibleName(QStringLiteral("Results"));
  progressBar_->setAccessibleName(QStringLiteral("Progress"));
  // Tab visits the controls in the order of this list, so a new control belongs at the place where
  // Tab should reach it. The loop joins neighbours: 13 widgets make 12 links.
  QWidget* order[] = {yourUrlEdit_,      linkMatchChoice_, startButton_,     stopButton_,
                      backlinkListEdit_, resultsView_,     saveButton_,      openButton_,
                      clearButton_,      clearAllButton_,  exportCsvButton_, exportHtmlButton_,
                      exitButton_};
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  statusBar_ = new QStatusBar(this);
  statusBar_->setObjectName(QStringLiteral("barStatus"));
  statusBar_->setFixedHeight(19);
  setStatusBar(statusBar_);
  ranksInUse_ = new QLabel(statusBar_);
  ranksInUse_->setObjectName(QStringLiteral("lblRanks"));
  // A permanent widget stays visible at the right while showMessage() puts a passing message on
  // the left.
  statusBar_->addPermanentWidget(ranksInUse_);

  connect(startButton_, &QPushButton::clicked, this, &TfrmMain::bStartClick);
  // Enter in Your URL starts a run as the Start button would (it is refused while one runs).
  connect(yourUrlEdit_, &QLineEdit::returnPressed, this, [this] {
    if (startButton_->isEnabled()) bStartClick();
  });
  connect(stopButton_, &QPushButton::clicked, this, &TfrmMain::bStopClick);
  // activated is sent for a choice made by the user, not for setCurrentIndex(). ShowLinkMatch can
  // thus set the box without saving the preferences again.
  connect(linkMatchChoice_, &QComboBox::activated, this, &TfrmMain::ChooseLinkMatch);
  connect(clearButton_, &QPushButton::clicked, this, &TfrmMain::bClearClick);
  connect(clearAllButton_, &QPushButton::clicked, this, &TfrmMain::bClearAllClick);
  connect(exitButton_, &QPushButton::clicked, this, &TfrmMain::TBXButton2Click);
  connect(saveButton_, &QPushButton::clicked, this, &TfrmMain::bSaveClick);
  connect(exportCsvButton_, &QPushButton::clicked, this, &TfrmMain::bExportClick);
  connect(openButton_, &QPushButton::clicked, this, &TfrmMain::bOpenClick);
  connect(exportHtmlButton_, &QPushButton::clicked, this, &TfrmMain::bExportHTML);

  // The client area (below any frame) starts at 944 x 579, centred on the screen.
  resize(944, 579);
  // availableGeometry() leaves out task bars and docks. With 1920 x 1040 available from (0, 0),
  // the centre is (959, 519) and the window's corner goes to (488, 230). Without a primary screen
  // the window system picks the place.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

// The receiving object is named in each connection, lambdas included, so Qt drops the connection
// when that object dies and delivers a signal sent from another thread on the receiver's own
// thread.
void TfrmMain::ConnectController() {
  RunController* controller = controller_.get();
  connect(controller, &RunController::progressChanged, this, [this](int maximum, int position) {
    // A maximum of 0 would turn the bar into a busy indicator.
    progressBar_->setMaximum(std::max(1, maximum));
    // Set after the maximum, because QProgressBar ignores a value outside its range. Going from a
    // maximum of 100 to 250 at position 180, the reverse order would lose the 180.
    progressBar_->setValue(position);
  });
  // Start, Stop and the match box follow this signal rather than the clicks, so they show whether
  // a run is really going, even when it ends by itself.
  connect(controller, &RunController::runningChanged, this, [this](bool running) {
    startButton_->setEnabled(!running);
    stopButton_->setEnabled(running);
    // A run keeps the choice it started with.
    linkMatchChoice_->setEnabled(!running);
    if (!running) ReadLinkDates();
  });
  // The history is written away from this thread: a store another process holds never freezes
  // the window, and what it says goes to the status bar, not a box that would stop the user.
  connect(controller, &RunController::historyWarning, statusBar_,
          [this](const QString& line) { statusBar_->showMessage(line); });
  connect(controller, &RunController::historyRecorded, this, &TfrmMain::RereadHistory);
  connect(controller, &RunController::scrollRowIntoView, resultsView_,
          &ResultsView::ScrollRowIntoView);
  connect(controller, &RunController::showRowAtTop, resultsView_, &ResultsView::ShowRowAtTop);
  connect(controller, &RunController::playChime, this, [this] { chime_->Play(); });
  connect(model_.get(), &ResultsModel::outcomesChanged, this, &TfrmMain::ShowOutcomeCounts);
  // The prefix tells the two kinds of link apart. "change:abc" loses its seven leading characters
  // and selects rows by the change "abc"; plain "abc" selects rows by outcome.
  connect(outcomeLine_, &QLabel::linkActivated, this, [this](const QString& link) {
    if (link.startsWith(kChangeLink))
      resultsView_->SelectRowsWithChange(link.mid(kChangeLink.size()));
    else
      resultsView_->SelectRowsWithOutcome(link);
  });
}

// Rebuilds the whole line from the model on each call, so no count is carried over. With no
// outcomes and no changes the text is empty.
void TfrmMain::ShowOutcomeCounts() {
  QStringList counts;
  int notIndexable = 0;
  // OutcomeCounts is called once, before the first pass, so notIndexable already has its value
  // when the loop body reads it.
  for (const auto& [outcome, count] : model_->OutcomeCounts(&notIndexable)) {
    counts << QStringLiteral("<a href=\"%1\">%2 %3</a>")
                  .arg(FromBytes(OutcomeName(outcome)))
                  .arg(count)
                  .arg(FromBytes(OutcomeLabel(outcome)));
    // Among the linked pages, those search engines leave out, in their link cells' colour.
    if (outcome == Outcome::Linked && notIndexable > 0) {
      // The colour is padded to six hexadecimal digits, as HTML expects: 0x00AB0C gives "00ab0c",
      // not "ab0c". This count is a plain span, not a link, so clicking it selects nothing.
      counts << QStringLiteral("<span style=\"color:#%1\">%2 not indexable</span>")
                    .arg(CellDelegate::kNotIndexableColor, 6, 16, QLatin1Char('0'))
                    .arg(notIndexable);
    }
  }
  // A recheck's changes follow, the ones to look at in red.
  QStringList changes;
  // The red span sits inside the link, so the words take its colour instead of the usual link
  // colour and can still be clicked.
  for (const auto& [change, count] : model_->ChangeCounts()) {
    const QString words = QStringLiteral("%1 %2").arg(count).arg(FromBytes(ChangeLabel(change)));
    changes << QStringLiteral("<a href=\"%1%2\">%3</a>")
                   .arg(kChangeLink, FromBytes(ChangeName(change)),
                        NeedsAttention(change)
                            ? QStringLiteral("<span style=\"color:#%1\">%2</span>")
                                  .arg(CellDelegate::kAttentionMarkColor, 6, 16, QLatin1Char('0'))
                                  .arg(words)
                            : words);
  }
  // Two outcomes and one change read like "5 a, 2 b; since the last check: 1 c".
  QString line = counts.join(QStringLiteral(", "));
  if (!changes.isEmpty())
    line += QStringLiteral("; since the last check: ") + changes.join(QStringLiteral(", "));
  outcomeLine_->setText(line);
}

// findData() gives -1 for a value that no item carries, and the box then shows no choice.
void TfrmMain::ShowLinkMatch(LinkMatch match) {
  linkMatchChoice_->setCurrentIndex(linkMatchChoice_->findData(static_cast<int>(match)));
}

// Loads the saved preferences afresh and changes one field, so the others are written back as they
// were. The controller's settings are changed the same way, which makes the choice count for the
// next run without a restart.
void TfrmMain::ChooseLinkMatch() {
  RunPreferences preferences = LoadRunPreferences();
  preferences.linkMatch = static_cast<LinkMatch>(linkMatchChoice_->currentData().toInt());
  SaveRunPreferences(preferences);
  CheckSettings settings = controller_->Settings();
  settings.linkMatch = preferences.linkMatch;
  controller_->SetSettings(settings);
}

// Passes both boxes on as they stand, with the list's lines separated by newlines; nothing is
// trimmed or checked here.
void TfrmMain::StartRun() {
  controller_->Start(ToBytes(yourUrlEdit_->text()), ToBytes(backlinkListEdit_->toPlainText()));
}

// The buttons are left alone here; they change when the controller reports through runningChanged
// that the run has ended.
void TfrmMain::StopRun() {
  controller_->Stop();
}

// Your URL and the backlink list stay, so the same check can be started again.
void TfrmMain::ClearRows() {
  // Clear does not consult the busy test: during a run it shrinks the table and the run ends.
  if (!prompts_->ConfirmYesNo(QStringLiteral("Clear all rows?"))) return;
  model_->ResetToPlaceholder();
}

// Repeats the reset instead of calling ClearRows, which would ask a second question. The match
// choice and the file names last used stay as they are.
void TfrmMain::ClearEverything() {
  if (!prompts_->ConfirmYesNo(QStringLiteral("Clear everything?"))) return;
  model_->ResetToPlaceholder();
  yourUrlEdit_->clear();
  backlinkListEdit_->clear();
}

void TfrmMain::Exit() {
  if (controller_->IsBusy(true)) return;
  close();
}

// Wraps the bytes in a writer that hands them over in one piece. They are captured by reference,
// which relies on the write being finished before this call returns.
void TfrmMain::SaveToChosenFile(FileDialogState& dialog, const std::string& bytes) {
  SaveToChosenFile(dialog, [&bytes](const ByteSink& out) { out(bytes); });
}

// Call this after ChooseFile has returned a name, since the path comes from the dialog's state.
// The question about overwriting is asked here, so callers need not ask it; declining it ends the
// save without a message.
void TfrmMain::SaveToChosenFile(FileDialogState& dialog, const ByteWriter& write) {
  const QString path = dialog.lastFileName;
  if (QFileInfo::exists(path) &&
      !prompts_->ConfirmYesCancel(QString::fromLatin1(kOverwriteQuestion)))
    return;
  const QString error = WriteFileFrom(path, write);
  if (!error.isEmpty()) prompts_->Error(error);
}

// Projects keep the cells' markup and exports drop it. Both go through the same dialog state, so
// they share the last file name.
void TfrmMain::SaveCsv(bool keepMarkup) {
  if (controller_->IsBusy(true)) return;
  if (prompts_->ChooseFile(saveDialog_).isEmpty()) return;
  SaveToChosenFile(saveDialog_, SaveTableCsv(model_->Table(), keepMarkup));
}

void TfrmMain::SaveProject() {
  SaveCsv(true);
}

void TfrmMain::ExportCsv() {
  SaveCsv(false);
}

// A cancelled dialog or a failed read returns before the sort state and history source are
// touched, so these still belong to the rows on show.
void TfrmMain::OpenProject() {
  if (controller_->IsBusy(true)) return;
  const QString path = prompts_->ChooseFile(openDialog_);
  if (path.isEmpty()) return;
  try {
    // An empty file is not an error: the present rows stay, but the file still becomes the history
    // source below.
    const std::string bytes = ReadFileBytes(path);
    // Read into a copy, so a file that fails leaves the table as it was.
    if (!bytes.empty()) {
      ResultsTable table = model_->Table();
      LoadTableCsv(bytes, table, -1);
      model_->ReplaceTable(std::move(table));
    }
  } catch (const std::exception& error) {
    prompts_->Error(FromBytes(error.what()));
    return;
  }
  // The old sort state described the order of the rows just replaced.
  model_->ClearSortState();
  // Made absolute so that the name does not depend on the current directory.
  controller_->SetHistorySource(QFileInfo(path).absoluteFilePath().toStdString());
  ReadLinkDates();
}

void TfrmMain::ExportHtml() {
  if (controller_->IsBusy(true)) return;
  if (prompts_->ChooseFile(reportDialog_).isEmpty()) return;

  // The report's colours and font are the table's as they are now.
  HtmlReportStyle style;
  const QPalette palette = resultsView_->palette();
  style.headerBackground = Rgb(palette.color(QPalette::Button));
  style.headerText = Rgb(palette.color(QPalette::WindowText));
  style.dataBackground = Rgb(palette.color(QPalette::Base));
  style.dataText = Rgb(palette.color(QPalette::WindowText));
  const QFont font = resultsView_->font();
  style.fontFamily = ToBytes(font.family());
  // pointSize() is -1 for a font set in pixels, so the size is converted through the screen's
  // resolution: 16 pixels at 96 dots per inch are 16 * 72 / 96 = 12 points.
  style.fontPointSize = font.pointSize() > 0
                            ? font.pointSize()
                            : qRound(font.pixelSize() * 72.0 / resultsView_->logicalDpiY());
  // The selection holds the view's row numbers, while the report is made from the table, so
  // TableRow translates each one. Ranges include both ends: top 2 and bottom 4 give rows 2, 3 and
  // 4.
  for (const QItemSelectionRange& range : resultsView_->selectionModel()->selection())
    for (int row = range.top(); row <= range.bottom(); ++row)
      style.selectedRows.insert(model_->TableRow(row));
  const QModelIndex current = resultsView_->currentIndex();
  // -1 stands for no current row.
  style.cursorRow = current.isValid() ? model_->TableRow(current.row()) : -1;

  SaveToChosenFile(reportDialog_, WriteHtmlReport(model_->Table(), style));
}

namespace {

// The first local file among the dragged or dropped ones.
QString DroppedFile(const QMimeData* data) {
  // Web links also arrive as URLs; they are passed over, and an empty result tells the caller to
  // treat the drag as ordinary text. When several files are dropped, those after the first are
  // ignored.
  if (data == nullptr || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

}  // namespace

// Returning true keeps an event from the text box, which would otherwise insert the file's address
// as text. Whatever carries no local file falls through to the base class, so dragging text into
// the list still works.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched != backlinkListEdit_->viewport()) return QMainWindow::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // The drag enter and drag move events both derive from QDropEvent, so one cast serves them.
      // Both must be accepted, or the drop would not be delivered.
      auto* drag = static_cast<QDropEvent*>(event);
      if (DroppedFile(drag->mimeData()).isEmpty()) break;
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QString path = DroppedFile(drop->mimeData());
      if (path.isEmpty()) break;
      drop->acceptProposedAction();
      ImportList(path);
      return true;
    }
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

// Tests for a run before showing the dialog, so the user does not pick a file in vain. ImportList
// tests again because dropped files reach it directly.
void TfrmMain::ImportListFile() {
  if (controller_->IsBusy(true)) return;
  const QString path = prompts_->ChooseFile(importDialog_);
  if (!path.isEmpty()) ImportList(path);
}

// Ends in one of three ways: a refused file changes nothing, a plain list replaces the text of the
// list box, and an export replaces the table. Reading errors are caught and shown, also without a
// change.
void TfrmMain::ImportList(const QString& path) {
  if (controller_->IsBusy(true)) return;
  BacklinkList list;
  try {
    list = ReadBacklinkList(ReadFileBytes(path));
  } catch (const std::exception& error) {
    prompts_->Error(FromBytes(error.what()));
    return;
  }
  const QString name = QFileInfo(path).fileName();
  if (list.kind == BacklinkList::Kind::Refused) {
    prompts_->Error(QStringLiteral("Cannot read \"%1\" as a backlink list: %2.")
                        .arg(name, FromBytes(list.note)));
    return;
  }
  if (list.kind == BacklinkList::Kind::Plain) {
    // Replaces what was typed in the box rather than adding to it. The table, its claims and its
    // history source stay, since no rows have changed yet.
    backlinkListEdit_->setPlainText(FromBytes(list.plainText));
    statusBar_->showMessage(name);
    return;
  }
  // Made apart from the table, so that an export the rows cannot be made from leaves it.
  ResultsTable table;
  table.ResetToPlaceholder();
  LinkClaims claims;
  // Your URL is passed along because links without a target of their own need it. On false, the
  // half-made table and claims are dropped with this function's locals.
  if (!AddListRows(table, ToBytes(yourUrlEdit_->text()), list, claims)) {
    prompts_->Information(
        QStringLiteral("\"%1\" names no target for some of its links: type Your URL first.")
            .arg(name));
    return;
  }
  // From here on nothing returns early, so the rows, their claims and their history source change
  // together. The claims were collected for exactly these rows and would not fit the previous
  // table.
  model_->ReplaceTable(std::move(table));
  model_->ClearSortState();
  controller_->SetClaims(std::move(claims));
  controller_->SetHistorySource(QFileInfo(path).absoluteFilePath().toStdString());
  statusBar_->showMessage(name + QStringLiteral(": ") + FromBytes(list.note));
}

// The workbook is made whole in memory before the file is touched. If that fails, the error is
// shown, the question about overwriting is not asked and a file of that name is left alone.
void TfrmMain::ExportExcel() {
  if (controller_->IsBusy(true)) return;
  if (prompts_->ChooseFile(excelDialog_).isEmpty()) return;
  std::string bytes;
  if (const QString error = MakeXlsxWorkbook(model_->Table(), bytes); !error.isEmpty()) {
    prompts_->Error(error);
    return;
  }
  SaveToChosenFile(excelDialog_, bytes);
}

}  // namespace corvenna
