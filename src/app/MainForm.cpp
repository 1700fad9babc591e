/*
 * Builds the program's one window and turns its button clicks into work on the results table or
 * orders to the run controller. The constructor chooses the services, creates the model, then the
 * controller that writes to it, and only then the widgets and connections that use both. The
 * commands put their questions and errors through prompts_ and change the table only through the
 * model, which notifies the view. The file commands run in a fixed order: busy test, file dialog,
 * then reading or writing. Progress, button states, scrolling and the end sound come back as
 * controller signals.
 */
#include "app/MainForm.h"

#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>
#include <exception>

#include "app/Chime.h"
#include "app/LinkOpener.h"
#include "app/ResultsModel.h"
#include "app/ResultsView.h"
#include "app/RunController.h"
#include "app/WidgetPrompts.h"
#include "files/CsvReader.h"
#include "files/CsvWriter.h"
#include "files/FileStore.h"
#include "files/HtmlReport.h"

namespace corvenna {

namespace {

// The parent owns the button, so callers may keep a plain pointer. The height of 21 matches the
// Your URL field, which shares a grid row with two of these buttons.
QPushButton* MakeButton(const QString& name, const QString& caption, int width, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setFixedSize(width, 21);
  button->setAutoDefault(false);
  return button;
}

// QColor::rgb() carries alpha in its top byte; the mask drops it and leaves 0xRRGGBB. Opaque red
// 255, green 128, blue 0 comes as 0xFFFF8000 and leaves as 0xFF8000.
std::uint32_t Rgb(const QColor& color) {
  return color.rgb() & 0xFFFFFFu;
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : TfrmMain(WindowServices{}, parent) {}

// The order of the calls matters: BuildLayout hands model_ and links_ to the view,
// ConnectController needs both the controller and the view, and FormCreate may already report an
// error through prompts_.
TfrmMain::TfrmMain(const WindowServices& services, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Corvenna 1.0"));

  // A service passed in is borrowed and must outlive the window; a default one is owned by the
  // matching own... member, and the plain pointer used everywhere else refers to it.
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
  // Created even when another player is supplied, because FormCreate writes the sound file through
  // it and takes ChimePath from it.
  ownChime_ = std::make_unique<Chime>();
  chime_ = services.chime ? services.chime : ownChime_.get();

  // Save Project and Export to CSV both use dlgS, so they share its last file name; the HTML
  // report has its own state in dlgS2.
  dlgS = {QStringLiteral("dlgS"),
          true,
          QStringLiteral("csv"),
          {QStringLiteral("CSV Files (*.CSV)"), QStringLiteral("* (*)")},
          {}};
  dlgO = {QStringLiteral("dlgO"),
          false,
          QStringLiteral("csv"),
          {QStringLiteral("CSV Files (*.CSV)"), QStringLiteral("* (*)")},
          {}};
  dlgS2 = {QStringLiteral("dlgS2"),
           true,
           QStringLiteral("html"),
           {QStringLiteral("HTML Files (*.HTML *.HTM)"), QStringLiteral("* (*)")},
           {}};

  model_ = std::make_unique<ResultsModel>();
  controller_ = std::make_unique<RunController>(*model_, *prompts_);
  controller_->tmrController().setObjectName(QStringLiteral("tmrController"));
  BuildLayout();
  ConnectController();
  FormCreate();
}

TfrmMain::~TfrmMain() {
  // FormDestroy: running downloads are told to stop, then the workers are waited for (the
  // controller's destructor), while the view and the table still exist.
  controller_->AbortDownloads();
  // Reset by hand rather than left to member destruction, because the workers must be finished
  // before the view is deleted below.
  controller_.reset();
  // As a child widget the view would otherwise be deleted by the base class destructor, after
  // model_, which it refers to, is already gone.
  delete gRes;
  gRes = nullptr;
}

// Set after the attempt to write the file, whether or not that succeeded, so a path here does not
// prove that the file exists.
QString TfrmMain::ChimePath() const {
  return chimePath_;
}

void TfrmMain::FormCreate() {
  controller_->WorkerCount = 4;
  // An empty string means success; otherwise it is the text for the error box.
  const QString error = ownChime_->WriteFile();
  chimePath_ = ownChime_->FilePath();
  // The window opens all the same; runs then end without a sound.
  if (!error.isEmpty()) prompts_->Error(error);
}

// Stacks a settings panel of fixed height above the results, which take the remaining space. Every
// widget gets a parent that deletes it, so the members are plain pointers; only gRes is deleted
// earlier, in the destructor.
void TfrmMain::BuildLayout() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("frmMainClient"));
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  pnlSettings = new QWidget(central);
  pnlSettings->setObjectName(QStringLiteral("pnlSettings"));
  // Without this a child widget does not fill its background, and the white set in the palette
  // below would not show.
  pnlSettings->setAutoFillBackground(true);
  QPalette white = pnlSettings->palette();
  white.setColor(QPalette::Window, Qt::white);
  pnlSettings->setPalette(white);
  pnlSettings->setFixedHeight(205);
  auto* input = new QGridLayout(pnlSettings);
  input->setContentsMargins(24, 12, 17, 20);
  input->setHorizontalSpacing(8);
  input->setVerticalSpacing(4);
  Keywords = new QLabel(QStringLiteral("&Your URL"), pnlSettings);
  Keywords->setObjectName(QStringLiteral("Keywords"));
  e1 = new QLineEdit(pnlSettings);
  e1->setObjectName(QStringLiteral("e1"));
  e1->setFixedHeight(21);
  // The buddy is what makes the label's & work: its shortcut moves the focus to this field.
  Keywords->setBuddy(e1);
  bStart = MakeButton(QStringLiteral("bStart"), QStringLiteral("&Start"), 101, pnlSettings);
  bStop = MakeButton(QStringLiteral("bStop"), QStringLiteral("S&top"), 100, pnlSettings);
  // Matches the state before any run; from then on runningChanged switches Start and Stop as
  // opposites.
  bStop->setEnabled(false);
  Label1 = new QLabel(QStringLiteral("&Backlink URL (one per line)"), pnlSettings);
  Label1->setObjectName(QStringLiteral("Label1"));
  m1 = new QPlainTextEdit(pnlSettings);
  m1->setObjectName(QStringLiteral("m1"));
  m1->setLineWrapMode(QPlainTextEdit::NoWrap);
  m1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the next control; a list of URLs has no use for tab characters.
  m1->setTabChangesFocus(true);
  m1->setAccessibleName(QStringLiteral("Backlink URLs"));
  e1->setAccessibleName(QStringLiteral("Your URL"));
  Label1->setBuddy(m1);
  input->addWidget(Keywords, 0, 0, 1, 3);
  input->addWidget(e1, 1, 0);
  input->addWidget(bStart, 1, 1);
  input->addWidget(bStop, 1, 2);
  input->addItem(new QSpacerItem(0, 6), 2, 0);
  input->addWidget(Label1, 3, 0, 1, 3);
  input->addWidget(m1, 4, 0, 1, 3);
  // Spare width goes to the URL field's column and spare height to the list's row; the buttons
  // keep their fixed size.
  input->setColumnStretch(0, 1);
  input->setRowStretch(4, 1);
  column->addWidget(pnlSettings);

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
  gRes = new ResultsView(*model_, pnlResults);
  gRes->SetLinkOpener(links_);
  // The lambda reads controller_ at each call, so the view gets the current answer from the same
  // test that guards the file commands.
  gRes->SetBusyTest([this] { return controller_->IsBusy(true); });
  barProgress = new QProgressBar(pnlResults);
  barProgress->setObjectName(QStringLiteral("barProgress"));
  barProgress->setFixedHeight(16);
  barProgress->setTextVisible(false);
  barProgress->setRange(0, 100);
  barProgress->setValue(0);
  results->addWidget(gRes, 1);
  results->addWidget(barProgress);
  mainColumn->addWidget(pnlResults, 1);

  auto* panel3 = new QFrame(pnlMain);
  panel3->setObjectName(QStringLiteral("Panel3"));
  panel3->setFrameShape(QFrame::StyledPanel);
  panel3->setFrameShadow(QFrame::Sunken);
  panel3->setFixedHeight(50);
  auto* commands = new QHBoxLayout(panel3);
  commands->setContentsMargins(14, 0, 14, 0);
  commands->setSpacing(6);
  bSave = MakeButton(QStringLiteral("bSave"), QStringLiteral("Save &Project"), 101, panel3);
  bOpen = MakeButton(QStringLiteral("bOpen"), QStringLiteral("&Open Project"), 100, panel3);
  bClear = MakeButton(QStringLiteral("bClear"), QStringLiteral("C&lear"), 100, panel3);
  bClearAll = MakeButton(QStringLiteral("bClearAll"), QStringLiteral("Clear &All"), 100, panel3);
  bExport = MakeButton(QStringLiteral("bExport"), QStringLiteral("Export to &CSV"), 100, panel3);
  Button3 = MakeButton(QStringLiteral("Button3"), QStringLiteral("Export to &HTML"), 100, panel3);
  TBXButton2 = MakeButton(QStringLiteral("TBXButton2"), QStringLiteral("E&xit"), 100, panel3);
  for (QPushButton* button : {bSave, bOpen, bClear, bClearAll, bExport, Button3})
    commands->addWidget(button);
  // The stretch pushes the Exit button to the right edge, apart from the other commands, which is
  // why the loop above leaves it out.
  commands->addStretch(1);
  commands->addWidget(TBXButton2);
  mainColumn->addWidget(panel3);
  column->addWidget(pnlMain, 1);
  setCentralWidget(central);

  gRes->setAccessibleName(QStringLiteral("Results"));
  barProgress->setAccessibleName(QStringLiteral("Progress"));
  QWidget* order[] = {e1,    bStart, bStop,     m1,      gRes,    bSave,
                      bOpen, bClear, bClearAll, bExport, Button3, TBXButton2};
  // Each call places the second widget right after the first, so the pairs must run from front to
  // back. A new control has to be added to the array to get its proper place.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  barStatus = new QStatusBar(this);
  barStatus->setObjectName(QStringLiteral("barStatus"));
  barStatus->setFixedHeight(19);
  setStatusBar(barStatus);

  connect(bStart, &QPushButton::clicked, this, &TfrmMain::bStartClick);
  // Enter in Your URL starts a run as the Start button would (it is refused while one runs).
  connect(e1, &QLineEdit::returnPressed, this, [this] {
    if (bStart->isEnabled()) bStartClick();
  });
  connect(bStop, &QPushButton::clicked, this, &TfrmMain::bStopClick);
  connect(bClear, &QPushButton::clicked, this, &TfrmMain::bClearClick);
  connect(bClearAll, &QPushButton::clicked, this, &TfrmMain::bClearAllClick);
  connect(TBXButton2, &QPushButton::clicked, this, &TfrmMain::TBXButton2Click);
  connect(bSave, &QPushButton::clicked, this, &TfrmMain::bSaveClick);
  connect(bExport, &QPushButton::clicked, this, &TfrmMain::bExportClick);
  connect(bOpen, &QPushButton::clicked, this, &TfrmMain::bOpenClick);
  connect(Button3, &QPushButton::clicked, this, &TfrmMain::bExportHTML);

  // The client area (below any frame) starts at 944 x 579, centred on the screen.
  resize(944, 579);
  // With no screen the position is left to the window system. On an available area of 1920 x 1040
  // at the origin, the top left corner comes to 488, 230.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

// Must run after BuildLayout, since gRes is a receiver here. Each connection names this window or
// the view as its context, so it ends when that object is destroyed.
void TfrmMain::ConnectController() {
  RunController* controller = controller_.get();
  connect(controller, &RunController::progressChanged, this, [this](int maximum, int position) {
    // A maximum of 0 would turn the bar into a busy indicator.
    barProgress->setMaximum(std::max(1, maximum));
    // Set after the maximum, because QProgressBar ignores a value outside its range: position 250
    // of 300 would be lost while the maximum was still 100.
    barProgress->setValue(position);
  });
  connect(controller, &RunController::runningChanged, this, [this](bool running) {
    bStart->setEnabled(!running);
    bStop->setEnabled(running);
  });
  connect(controller, &RunController::scrollRowIntoView, gRes, &ResultsView::ScrollRowIntoView);
  connect(controller, &RunController::showRowAtTop, gRes, &ResultsView::ShowRowAtTop);
  connect(controller, &RunController::playChime, this, [this] { chime_->Play(); });
}

// Both inputs are read once, here, as UTF-8; the list goes over as one string with a line feed
// between its lines. Edits made later do not reach the controller through this call.
void TfrmMain::bStartClick() {
  controller_->bStartClick(ToBytes(e1->text()), ToBytes(m1->toPlainText()));
}

// The buttons are not touched here; they change when runningChanged arrives.
void TfrmMain::bStopClick() {
  controller_->bStopClick();
}

void TfrmMain::bClearClick() {
  // Clear does not consult the busy test: during a run it shrinks the table and the run ends.
  if (!prompts_->ConfirmYesNo(QStringLiteral("Clear all rows?"))) return;
  // Leaves the header and one empty row, and goes through the model so that the view is told.
  model_->ResetToPlaceholder();
}

void TfrmMain::bClearAllClick() {
  if (!prompts_->ConfirmYesNo(QStringLiteral("Clear everything?"))) return;
  model_->ResetToPlaceholder();
  e1->clear();
  m1->clear();
}

// Only this button asks the busy test. When the window is destroyed by another route during a run,
// the destructor stops the downloads.
void TfrmMain::TBXButton2Click() {
  if (controller_->IsBusy(true)) return;
  close();
}

// The path comes from dialog.lastFileName, so ChooseFile must have succeeded on the same dialog
// first. The bytes are complete before the overwrite question is asked; Cancel simply discards
// them.
void TfrmMain::SaveToChosenFile(FileDialogState& dialog, const std::string& bytes) {
  const QString path = dialog.lastFileName;
  if (QFileInfo::exists(path) &&
      !prompts_->ConfirmYesCancel(QString::fromLatin1(kOverwriteQuestion)))
    return;
  const QString error = WriteFileBytes(path, bytes);
  if (!error.isEmpty()) prompts_->Error(error);
}

// Save Project passes true and Export to CSV false; this flag is the only difference between them.
// An empty name from the dialog means it was cancelled, and nothing is built or written.
void TfrmMain::SaveCsv(bool keepMarkup) {
  if (controller_->IsBusy(true)) return;
  if (prompts_->ChooseFile(dlgS).isEmpty()) return;
  SaveToChosenFile(dlgS, SaveTableCsv(model_->Table(), keepMarkup));
}

void TfrmMain::bSaveClick() {
  SaveCsv(true);
}

void TfrmMain::bExportClick() {
  SaveCsv(false);
}

// Exceptions from reading and from parsing end in the same error box, with the table and its sort
// state unchanged. An empty file is no error: the rows stay, and only the sort state is cleared.
void TfrmMain::bOpenClick() {
  if (controller_->IsBusy(true)) return;
  const QString path = prompts_->ChooseFile(dlgO);
  if (path.isEmpty()) return;
  try {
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
  // The loaded table began as a copy of the current one and may still carry its sort state, which
  // would describe the old rows.
  model_->ClearSortState();
}

void TfrmMain::bExportHTML() {
  if (controller_->IsBusy(true)) return;
  if (prompts_->ChooseFile(dlgS2).isEmpty()) return;

  // The report's colours and font are the table's as they are now.
  HtmlReportStyle style;
  const QPalette palette = gRes->palette();
  style.headerBackground = Rgb(palette.color(QPalette::Button));
  style.headerText = Rgb(palette.color(QPalette::WindowText));
  style.dataBackground = Rgb(palette.color(QPalette::Base));
  style.dataText = Rgb(palette.color(QPalette::WindowText));
  const QFont font = gRes->font();
  style.fontFamily = ToBytes(font.family());
  // A font set in pixels has a point size of -1, so it is converted by the screen's resolution: 16
  // pixels at 96 dots per inch give 16 * 72 / 96 = 12 points.
  style.fontPointSize = font.pointSize() > 0
                            ? font.pointSize()
                            : qRound(font.pixelSize() * 72.0 / gRes->logicalDpiY());
  // The selection counts model rows, the report table rows. With a header row, a range from 0 to 2
  // marks table rows 1 to 3.
  for (const QItemSelectionRange& range : gRes->selectionModel()->selection())
    for (int row = range.top(); row <= range.bottom(); ++row)
      style.selectedRows.insert(model_->TableRow(row));
  const QModelIndex current = gRes->currentIndex();
  // -1 stands for no current cell.
  style.cursorRow = current.isValid() ? model_->TableRow(current.row()) : -1;

  SaveToChosenFile(dlgS2, WriteHtmlReport(model_->Table(), style));
}

}  // namespace corvenna
