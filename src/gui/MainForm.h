#pragma once

#include <QMainWindow>
#include <memory>

#include "engine/FileStore.h"
#include "engine/UserPrompts.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QStatusBar;
class QWidget;

namespace corvenna {

class Chime;
class ChimePlayer;
class LinkOpener;
enum class LinkMatch;
class RankImportJob;
class ResultsModel;
class ResultsView;
class RunController;
class WindowDialogs;

// What the window talks to outside itself; tests put fakes here. A null member gets the
// program's own: message boxes and file dialogs, the desktop's browser, the sound system.
struct WindowServices {
  UserPrompts* prompts = nullptr;
  LinkOpener* links = nullptr;
  ChimePlayer* chime = nullptr;
  WindowDialogs* dialogs = nullptr;
};

// The program's one window.
class TfrmMain final : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr const char* kOverwriteQuestion =
      "The file you specified exists. Do you want to overwrite it?";
  // The newest Common Crawl domain-ranks release this program knows, offered for an import.
  static constexpr const char* kNewestRanksAddress =
      "https://data.commoncrawl.org/projects/hyperlinkgraph/cc-main-2025-sep-oct-nov/domain/"
      "cc-main-2025-sep-oct-nov-domain-ranks.txt.gz";

  explicit TfrmMain(QWidget* parent = nullptr);
  explicit TfrmMain(const WindowServices& services, QWidget* parent = nullptr);
  // Stops running downloads and waits for the workers before the table goes away.
  ~TfrmMain() override;

  ResultsModel& Model() { return *model_; }
  RunController& Controller() { return *controller_; }
  ResultsView& View() { return *resultsView_; }
  // Where the chime was written at start-up.
  QString ChimePath() const;

  // The file dialogs' settings and the names last chosen in them: dlgS (projects and exports),
  // dlgO (opening), dlgS2 (reports).
  FileDialogState& SaveDialog() { return saveDialog_; }
  FileDialogState& OpenDialog() { return openDialog_; }
  FileDialogState& ReportDialog() { return reportDialog_; }
  // Import list… (a backlink list or export) and Export to Excel….
  FileDialogState& ImportDialog() { return importDialog_; }
  FileDialogState& ExcelDialog() { return excelDialog_; }

  // The buttons' handlers, as the buttons call them.
  void bStartClick() { StartRun(); }
  void bStopClick() { StopRun(); }
  void bClearClick() { ClearRows(); }
  void bClearAllClick() { ClearEverything(); }
  void TBXButton2Click() { Exit(); }
  void bSaveClick() { SaveProject(); }
  void bExportClick() { ExportCsv(); }
  void bOpenClick() { OpenProject(); }
  void bExportHTML() { ExportHtml(); }

 public slots:
  // Import list…: a file chosen in the dialog, read as a file dropped on the list box is.
  void ImportListFile();
  // Export to Excel…: the table and each row's outcome as an .xlsx workbook.
  void ExportExcel();

 public:
  // A backlink list or export read into the window: a plain list fills the list box; an export
  // fills the table, each link with its own target unless Your URL is given, as Open Project
  // does. How it was read goes to the status line.
  void ImportList(const QString& path);

 protected:
  // Files dropped on the list box are imported.
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // An import of PageRank data has ended, and its outcome has been told.
  void rankImportFinished();

 private:
  void StartRun();
  void StopRun();
  void ClearRows();
  void ClearEverything();
  void Exit();
  void SaveProject();
  void ExportCsv();
  void OpenProject();
  void ExportHtml();

  // Writes the chime and applies the saved run settings as the window opens.
  void WriteChimeAndSetUp();
  void BuildLayout();
  void ConnectController();
  void ShowOutcomeCounts();
  // The match choice beside Your URL: shows the one in the settings, and keeps the user's.
  void ShowLinkMatch(LinkMatch match);
  void ChooseLinkMatch();
  void SaveCsv(bool keepMarkup);
  // Writes bytes to a path chosen in the dialog, asking before replacing a file; errors reach
  // the error box and leave any old file as it was.
  void SaveToChosenFile(FileDialogState& dialog, const std::string& bytes);
  void SaveToChosenFile(FileDialogState& dialog, const ByteWriter& write);

  // The menu bar (MainFormMenus.cpp).
  void BuildMenus();
  void AddFileActions(QMenu& file);
  QAction* AddAction(QMenu& menu, const char* name, const QString& caption,
                     void (TfrmMain::*handler)());
  void ExportJsonLines();
  void ImportRanks();
  void ShowImportProgress(quint64 bytesRead, quint64 bytesTotal, quint64 domains);
  void EndRankImport(bool imported, bool cancelled, const QString& message);
  void EditSettings();
  void ShowAbout();
  // The status area and the PageRank header's hint say which PageRank data the next run uses.
  void ShowRanksInUse();

  // The link history (MainFormHistory.cpp): the rows' hints give their links' dates, and
  // View → History draws the runs of the table's targets.
  void ReadLinkDates();
  void ShowHistory();
  // After a run wrote the history: the hints and any open History view show it.
  void RereadHistory();
  void SelectLink(const QString& target, const QString& backlinkUrl);

  std::unique_ptr<UserPrompts> ownPrompts_;
  std::unique_ptr<LinkOpener> ownLinks_;
  std::unique_ptr<Chime> ownChime_;
  UserPrompts* prompts_;
  LinkOpener* links_;
  ChimePlayer* chime_;
  std::unique_ptr<WindowDialogs> ownDialogs_;
  WindowDialogs* dialogs_;
  QString chimePath_;
  FileDialogState saveDialog_;
  FileDialogState openDialog_;
  FileDialogState reportDialog_;
  FileDialogState jsonLinesDialog_;
  FileDialogState importDialog_;
  FileDialogState excelDialog_;

  // The model outlives the controller: workers finishing during its destruction write rows.
  std::unique_ptr<ResultsModel> model_;
  std::unique_ptr<RunController> controller_;

  QWidget* settingsPanel_ = nullptr;
  QLabel* yourUrlLabel_ = nullptr;
  QLineEdit* yourUrlEdit_ = nullptr;
  QComboBox* linkMatchChoice_ = nullptr;
  QPushButton* startButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QLabel* backlinkListLabel_ = nullptr;
  QPlainTextEdit* backlinkListEdit_ = nullptr;
  ResultsView* resultsView_ = nullptr;
  // The last run's outcomes counted under the table; a count selects its rows.
  QLabel* outcomeLine_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* openButton_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  QPushButton* clearAllButton_ = nullptr;
  QPushButton* exportCsvButton_ = nullptr;
  QPushButton* exportHtmlButton_ = nullptr;
  QPushButton* exitButton_ = nullptr;
  QStatusBar* statusBar_ = nullptr;
  QLabel* ranksInUse_ = nullptr;
  QAction* importRanksAction_ = nullptr;
  std::unique_ptr<RankImportJob> rankImport_;
  QProgressDialog* importProgress_ = nullptr;
};

}  // namespace corvenna
