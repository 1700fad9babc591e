// The window's menu bar: the buttons' commands, and what the batch command can do beside them.
#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QTimeZone>
#include <exception>

#include "core/pagerank/RankStore.h"
#include "core/pagerank/RankStoreLocation.h"
#include "engine/FileStore.h"
#include "engine/JsonLines.h"
#include "engine/RankImportJob.h"
#include "engine/ResultsModel.h"
#include "engine/RunController.h"
#include "engine/RunPreferences.h"
#include "gui/MainForm.h"
#include "gui/WindowDialogs.h"

namespace corvenna {
namespace {

// Builds the window's menu bar and carries out the commands that open dialogs of their own: JSON
// Lines export, the PageRank import, the settings and the About box. An import is spread over
// several calls: ImportRanks creates the job and its progress dialog, ShowImportProgress follows
// the job's signal, and EndRankImport gives both up and enables the menu entry again. A filled
// rankImport_ marks an import as running. The About box and the window's label both go through
// FindRanksInUse, which opens the installed store anew at each call and so sees what the last
// import left.
constexpr int kPageRankColumn = 2;

// "cc-main-2025-sep-oct-nov-domain-ranks.txt.gz" names the release "cc-main-2025-sep-oct-nov".
QString ReleaseName(const std::string& sourceName) {
  QString name = QString::fromStdString(sourceName);
  const QString suffix = QStringLiteral("-domain-ranks.txt.gz");
  // A name that is nothing but the suffix stays whole. An empty release means "no data" to the
  // callers, so a store must not get one by having its name cut away.
  if (name.endsWith(suffix) && name.size() > suffix.size()) name.chop(suffix.size());
  return name;
}

QString Mebibytes(quint64 bytes) {
  // The division is done in double to keep the fraction: 1572864 bytes become "1.5 MiB".
  return QStringLiteral("%1 MiB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

// The installed store's release and import day, or why there is none to use.
struct RanksInUse {
  QString release;  // empty when none can be used
  QString day;
  // Filled when opening the store threw. If this and the release are both empty, no store is
  // installed.
  QString problem;
};

RanksInUse FindRanksInUse() {
  RanksInUse found;
  try {
    const std::shared_ptr<const RankStore> store = OpenInstalledRankStore();
    if (!store) return found;
    found.release = ReleaseName(store->Release().sourceName);
    // The day is taken in UTC, so the same store shows the same date in whatever time zone the
    // program runs.
    found.day = QDateTime::fromSecsSinceEpoch(store->Release().importTime, QTimeZone::utc())
                    .toString(QStringLiteral("yyyy-MM-dd"));
  } catch (const std::exception& error) {
    found.problem = QString::fromUtf8(error.what());
  }
  return found;
}

}  // namespace

// The lambda drops the checked flag that triggered carries, since the handlers take no arguments.
// The action is returned so that the caller can give it a shortcut or keep it.
QAction* TfrmMain::AddAction(QMenu& menu, const char* name, const QString& caption,
                             void (TfrmMain::*handler)()) {
  QAction* action = menu.addAction(caption);
  action->setObjectName(QString::fromLatin1(name));
  connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  return action;
}

// The File menu's commands in their order; commands added later go in here too.
void TfrmMain::AddFileActions(QMenu& file) {
  AddAction(file, "actOpenProject", QStringLiteral("&Open Project"), &TfrmMain::OpenProject)
      ->setShortcut(QKeySequence::Open);
  AddAction(file, "actSaveProject", QStringLiteral("&Save Project"), &TfrmMain::SaveProject)
      ->setShortcut(QKeySequence::Save);
  AddAction(file, "actImportList", QStringLiteral("Import &list…"), &TfrmMain::ImportListFile);
  file.addSeparator();
  AddAction(file, "actExportCsv", QStringLiteral("Export to &CSV"), &TfrmMain::ExportCsv);
  AddAction(file, "actExportHtml", QStringLiteral("Export to &HTML"), &TfrmMain::ExportHtml);
  AddAction(file, "actExportJsonLines", QStringLiteral("Export as &JSON Lines…"),
            &TfrmMain::ExportJsonLines);
  AddAction(file, "actExportExcel", QStringLiteral("Export to &Excel…"), &TfrmMain::ExportExcel);
  file.addSeparator();
  AddAction(file, "actExit", QStringLiteral("E&xit"), &TfrmMain::Exit)
      ->setShortcut(QKeySequence::Quit);
}

void TfrmMain::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("mnuMain"));
  // The menus' letters are ones no button underlines, so Alt and a letter stays unambiguous.
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("mnuFile"));
  AddFileActions(*file);
  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("mnuView"));
  AddAction(*view, "actHistory", QStringLiteral("&History…"), &TfrmMain::ShowHistory);
  QMenu* tools = bar->addMenu(QStringLiteral("Tools"));
  tools->setObjectName(QStringLiteral("mnuTools"));
  // This action is kept because an import disables it while it runs.
  importRanksAction_ = AddAction(*tools, "actImportRanks", QStringLiteral("&Import PageRank Data…"),
                                 &TfrmMain::ImportRanks);
  AddAction(*tools, "actSettings", QStringLiteral("&Settings…"), &TfrmMain::EditSettings);
  QMenu* help = bar->addMenu(QStringLiteral("H&elp"));
  help->setObjectName(QStringLiteral("mnuHelp"));
  AddAction(*help, "actAbout", QStringLiteral("&About"), &TfrmMain::ShowAbout);
}

void TfrmMain::ExportJsonLines() {
  if (controller_->IsBusy(true)) return;
  // The returned path serves here just to notice a cancel; SaveToChosenFile is handed the dialog's
  // state instead.
  if (prompts_->ChooseFile(jsonLinesDialog_).isEmpty()) return;
  SaveToChosenFile(jsonLinesDialog_,
                   [this](const ByteSink& out) { WriteRowsAsJsonLines(model_->Table(), {}, out); });
}

void TfrmMain::ImportRanks() {
  // A second import would replace the job and the dialog that the running one still uses.
  if (rankImport_) return;
  const QString source = dialogs_->AskRanksSource(QString::fromLatin1(kNewestRanksAddress));
  if (source.isEmpty()) return;
  const std::string store = InstalledRankStorePath();
  // Checked before the job or the dialog exists, so returning here leaves nothing to undo.
  if (store.empty()) {
    prompts_->Error(
        QStringLiteral("There is no data folder to keep the PageRank data in; set HOME or "
                       "XDG_DATA_HOME"));
    return;
  }

  // The signals are connected before Start, so no report of the job can be missed.
  rankImport_ = std::make_unique<RankImportJob>(source.toStdString(), store);
  connect(rankImport_.get(), &RankImportJob::progressed, this, &TfrmMain::ShowImportProgress);
  connect(rankImport_.get(), &RankImportJob::finished, this, &TfrmMain::EndRankImport);
  importRanksAction_->setEnabled(false);
  // Not modal: a modal progress dialog turns the event loop inside each update.
  importProgress_ = new QProgressDialog(QStringLiteral("Starting the import…"),
                                        QStringLiteral("Cancel"), 0, 0, this);
  importProgress_->setObjectName(QStringLiteral("dlgImportProgress"));
  importProgress_->setWindowTitle(QStringLiteral("Importing PageRank Data"));
  // By default the dialog resets and hides itself when its value reaches the maximum. Progress can
  // reach 1000 before the job reports its end, so the dialog stays until EndRankImport removes it.
  importProgress_->setAutoClose(false);
  importProgress_->setAutoReset(false);
  importProgress_->setMinimumDuration(0);
  importProgress_->setMinimumWidth(420);
  // Cancelling just asks the job to stop. The window's own state is cleared when the job's
  // finished signal arrives.
  connect(importProgress_, &QProgressDialog::canceled, rankImport_.get(), &RankImportJob::Cancel);
  importProgress_->show();
  rankImport_->Start();
}

void TfrmMain::ShowImportProgress(quint64 bytesRead, quint64 bytesTotal, quint64 domains) {
  // Reports that arrive after the end find no dialog, and those after a cancel must not write into
  // the cancelled one.
  if (!importProgress_ || importProgress_->wasCanceled()) return;
  if (bytesTotal > 0) {
    // The dialog starts with the range 0 to 0, which shows a busy bar. A known total switches it
    // to thousandths, as byte counts may not fit the bar's int.
    importProgress_->setMaximum(1000);
    // With 50 of 200 bytes read the value is 250. The cap holds it at 1000 if more is read than
    // the total announced.
    importProgress_->setValue(
        static_cast<int>(std::min<quint64>(bytesRead * 1000 / bytesTotal, 1000)));
  }
  const QString read =
      bytesTotal > 0
          ? QStringLiteral("%1 of %2 read").arg(Mebibytes(bytesRead), Mebibytes(bytesTotal))
          : QStringLiteral("%1 read").arg(Mebibytes(bytesRead));
  importProgress_->setLabelText(
      QStringLiteral("%1, %2 domains kept").arg(read, QLocale::c().toString(domains)));
}

// Everything is put back before the message is shown: the job and dialog pointers are empty, the
// menu entry works and the label names the data now installed. A cancel is reported as
// information, not as an error.
void TfrmMain::EndRankImport(bool imported, bool cancelled, const QString& message) {
  // The job has ended its thread; it goes once this signal has returned.
  rankImport_.release()->deleteLater();
  importProgress_->deleteLater();
  importProgress_ = nullptr;
  importRanksAction_->setEnabled(true);
  ShowRanksInUse();
  if (imported || cancelled)
    prompts_->Information(message);
  else
    prompts_->Error(message);
  // Emitted last, so a listener finds the import wound up and may start another.
  emit rankImportFinished();
}

void TfrmMain::EditSettings() {
  // Refused while the controller is busy, since accepted settings are applied to that controller
  // at once.
  if (controller_->IsBusy(true)) return;
  RunPreferences preferences = LoadRunPreferences();
  if (!dialogs_->EditRunPreferences(preferences)) return;
  SaveRunPreferences(preferences);
  ApplyRunPreferences(preferences, *controller_);
  ShowLinkMatch(preferences.linkMatch);
}

void TfrmMain::ShowAbout() {
  const RanksInUse ranks = FindRanksInUse();
  QString ranksLine;
  if (!ranks.release.isEmpty())
    ranksLine = QStringLiteral("PageRank data: %1, imported %2.").arg(ranks.release, ranks.day);
  else if (!ranks.problem.isEmpty())
    ranksLine = QStringLiteral("PageRank data: cannot be used: %1").arg(ranks.problem);
  else
    ranksLine = QStringLiteral("PageRank data: none imported.");
  // Both markers are filled in one call, so a percent sign in ranksLine, which can hold an error's
  // text, is not taken for a marker.
  prompts_->Information(QStringLiteral("Corvenna %1\nA backlink checker.\n\n%2")
                            .arg(QStringLiteral(CORVENNA_VERSION), ranksLine));
}

void TfrmMain::ShowRanksInUse() {
  const RanksInUse ranks = FindRanksInUse();
  if (!ranks.release.isEmpty()) {
    ranksInUse_->setText(QStringLiteral("PageRank data: %1").arg(ranks.release));
    // An empty hint takes away the one set below when there was no usable data.
    model_->SetHeaderHint(kPageRankColumn, {});
    return;
  }
  ranksInUse_->setText(ranks.problem.isEmpty() ? QStringLiteral("No PageRank data imported")
                                               : QStringLiteral("PageRank data cannot be used"));
  model_->SetHeaderHint(
      kPageRankColumn,
      QStringLiteral("No PageRank data is imported, so pages the toolbar service does not rank "
                     "read 0. Import it with Tools → Import PageRank Data…"));
}

}  // namespace corvenna
