#pragma once

#include <QMainWindow>
#include <memory>

#include "app/UserPrompts.h"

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
  ResultsView& View() { return *gRes; }
  // Where the chime was written at start-up.
  QString ChimePath() const;

  FileDialogState dlgS;
  FileDialogState dlgO;
  FileDialogState dlgS2;

  // The commands, as the buttons call them.
  void bStartClick();
  void bStopClick();
  void bClearClick();
  void bClearAllClick();
  void TBXButton2Click();
  void bSaveClick();
  void bExportClick();
  void bOpenClick();
  void bExportHTML();

 private:
  void FormCreate();
  void BuildLayout();
  void ConnectController();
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

  // The model outlives the controller: workers finishing during its destruction write rows.
  std::unique_ptr<ResultsModel> model_;
  std::unique_ptr<RunController> controller_;

  QWidget* pnlSettings = nullptr;
  QLabel* Keywords = nullptr;
  QLineEdit* e1 = nullptr;
  QPushButton* bStart = nullptr;
  QPushButton* bStop = nullptr;
  QLabel* Label1 = nullptr;
  QPlainTextEdit* m1 = nullptr;
  ResultsView* gRes = nullptr;
  QProgressBar* barProgress = nullptr;
  QPushButton* bSave = nullptr;
  QPushButton* bOpen = nullptr;
  QPushButton* bClear = nullptr;
  QPushButton* bClearAll = nullptr;
  QPushButton* bExport = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* TBXButton2 = nullptr;
  QStatusBar* barStatus = nullptr;
};

}  // namespace corvenna
