#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "check/CheckSettings.h"

namespace corvenna {

class ResultsModel;
class TWorkerThread;
class UserPrompts;

// Worker jobs that have ended in the current run; raised by the workers, read on timer ticks.
extern std::atomic<int> FinishedCount;

// Turns the user's input into rows and checks them with worker threads: slot i walks rows
// i + 1, i + 1 + WorkerCount, ... Runs on the UI thread; needs no widgets, so the batch command
// uses it too. The window reacts to its signals.
class RunController final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kSlotCount = 101;
  static constexpr const char* kBusyMessage =
      "Searching in progress. Stop the search first or wait for it to finish.";

  RunController(ResultsModel& model, UserPrompts& prompts, QObject* parent = nullptr);
  // Stops the downloads of running workers, then waits for them.
  ~RunController() override;

  void SetSettings(const CheckSettings& settings) { settings_ = settings; }
  const CheckSettings& Settings() const { return settings_; }

  int WorkerCount = 4;
  int LastShownRow = 0;

  // True while a run is in progress; with showMessage, tells the user so first.
  bool IsBusy(bool showMessage);

  // yourUrl is e1's text, backlinkList m1's whole text, both as typed.
  void bStartClick(const std::string& yourUrl, const std::string& backlinkList);
  void bPopulateClick(const std::string& yourUrl, const std::string& backlinkList);
  void tmrControllerTimer();
  // Stops starting rows; the run finishes once the running rows have been written.
  void bStopClick();
  // Makes running downloads give up at once (closing the window).
  void AbortDownloads();

  QTimer& tmrController() { return timer_; }

 signals:
  void progressChanged(int maximum, int position);  // barProgress
  void runningChanged(bool running);                // bStart disabled, bStop enabled while true
  void scrollRowIntoView(int row);
  void showRowAtTop(int row);
  void playChime();    // end of a run, before the scroll to the top and the sort
  void runFinished();  // after the final sort
  void rowWritten(int row);  // a worker's results are in the table

 private:
  ResultsModel& model_;
  UserPrompts& prompts_;
  CheckSettings settings_;
  QTimer timer_;
  std::array<std::unique_ptr<TWorkerThread>, kSlotCount> Workers;
  std::atomic<bool> cancel_{false};
  bool stopping_ = false;
};

}  // namespace corvenna
