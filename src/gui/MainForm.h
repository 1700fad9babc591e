#pragma once

#include <QMainWindow>
#include <memory>

#include "engine/UserPrompts.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QWidget;

namespace corvenna {

class Chime;
class ChimePlayer;
class LinkOpener;
class ResultsModel;
class ResultsView;
class RunController;

// What the window talks to outside itself; tests put fakes here. A null member gets the
// program's own: message boxes and file dialogs, the desktop's browser, the sound system.
struct WindowServices {
  UserPrompts* prompts = nullptr;
  LinkOpener* links = nullptr;
  ChimePlayer* chime = nullptr;
};

// The program's one window.
class TfrmMain final : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr const char* kOverwriteQuestion =
      "The file you specified exists. Do you want to overwrite it?";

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

  // Writes the chime and sets the worker count as the window opens.
  void WriteChimeAndSetUp();
  void BuildLayout();
  void ConnectController();
  void ShowOutcomeCounts();
  void SaveCsv(bool keepMarkup);
  // Writes bytes to a path chosen in the dialog, asking before replacing a file; errors reach
  // the error box and leave any old file as it was.
  void SaveToChosenFile(FileDialogState& dialog, const std::string& bytes);

  std::unique_ptr<UserPrompts> ownPrompts_;
  std::unique_ptr<LinkOpener> ownLinks_;
  std::unique_ptr<Chime> ownChime_;
  UserPrompts* prompts_;
  LinkOpener* links_;
  ChimePlayer* chime_;
  QString chimePath_;
  FileDialogState saveDialog_;
  FileDialogState openDialog_;
  FileDialogState reportDialog_;

  // The model outlives the controller: workers finishing during its destruction write rows.
  std::unique_ptr<ResultsModel> model_;
  std::unique_ptr<RunController> controller_;

  QWidget* settingsPanel_ = nullptr;
  QLabel* yourUrlLabel_ = nullptr;
  QLineEdit* yourUrlEdit_ = nullptr;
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
};

}  // namespace corvenna
