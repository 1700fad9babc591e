#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/check/CheckSettings.h"
#include "core/check/RowCheck.h"

namespace corvenna {

class ResultsModel;
class TWorkerThread;
class UserPrompts;

// Turns the user's input into rows and checks them with worker threads: slot i walks rows
// i + 1, i + 1 + WorkerCount(), ... and starts its next row once the previous one is written.
// Runs on the UI thread; needs no widgets, so the batch command uses it too. The window reacts to
// its signals.
class RunController final : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kBusyMessage =
      "Searching in progress. Stop the search first or wait for it to finish.";

  RunController(ResultsModel& model, UserPrompts& prompts, QObject* parent = nullptr);
  // Stops the downloads of running workers, then waits for them. The rows they were checking are
  // not written: the table is going away with the controller.
  ~RunController() override;

  void SetSettings(const CheckSettings& settings) { settings_ = settings; }
  const CheckSettings& Settings() const { return settings_; }

  // Rows checked at once; set before a run.
  void SetWorkerCount(int count);
  int WorkerCount() const { return workerCount_; }
  // The highest row scrolled into view during the current run.
  int LastShownRow() const { return lastShownRow_; }

  // True while a run is in progress; with showMessage, tells the user so first.
  bool IsBusy(bool showMessage);

  // yourUrl is e1's text, backlinkList m1's whole text, both as typed. With either empty, the
  // rows already in the table are checked again and each row's change since its last check is
  // kept beside it (ResultsModel::RowChangeOf).
  void Start(const std::string& yourUrl, const std::string& backlinkList);
  // Writes one row per non-blank line of the list, checking nothing.
  void Populate(const std::string& yourUrl, const std::string& backlinkList);
  // One scheduling step: every 100 ms, once at Start, and whenever a row has been written.
  void Tick();
  // Stops starting rows; the run finishes once the running rows have been written.
  void Stop();
  // Makes running downloads give up at once (closing the window, a second Ctrl+C).
  void AbortDownloads();
  // Writes a checked row's cells and scrolls forward to it.
  void WriteRow(const RowResult& result);

  QTimer& Timer() { return timer_; }
  ResultsModel& Model() { return model_; }
  // Rows started and rows written in the current (or last) run.
  int RowsStarted() const { return started_; }
  int RowsWritten() const { return written_; }

 signals:
  void progressChanged(int maximum, int position);  // barProgress
  void runningChanged(bool running);                // bStart disabled, bStop enabled while true
  void scrollRowIntoView(int row);
  void showRowAtTop(int row);
  void playChime();          // end of a run, before the scroll to the top and the sort
  void runFinished();        // after the final sort
  void rowWritten(int row);  // a worker's results are in the table

 private:
  struct Slot {
    std::unique_ptr<TWorkerThread> worker;  // the row being checked, if any
    int lastRow = 0;                        // the last row this slot started; 0: none yet
  };

  CheckSettings WorkerSettings() const;
  // The installed ranks for a run, or null; tells the user when they are there but unusable.
  std::shared_ptr<const RankStore> OpenRanks();
  void StartWorker(std::size_t slot, int row);
  void RowChecked(std::size_t slot, const RowResult& result);
  void FinishRun();

  ResultsModel& model_;
  UserPrompts& prompts_;
  CheckSettings settings_;
  std::shared_ptr<const RankStore> runRanks_;
  QTimer timer_;
  int workerCount_ = 4;
  std::vector<Slot> slots_;
  std::atomic<bool> cancel_{false};
  int started_ = 0;
  int written_ = 0;
  int lastShownRow_ = 0;
  int progressMax_ = 0;
  bool stopping_ = false;
  // The run checks rows the table held, and compares each with its cells before the check.
  bool comparing_ = false;
};

}  // namespace corvenna
