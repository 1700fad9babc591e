#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/check/BatchChecker.h"
#include "core/check/CheckSettings.h"
#include "core/check/ExportRows.h"
#include "core/check/RowCheck.h"
#include "engine/WindowRunHistory.h"

namespace corvenna {

class ResultsModel;
class UserPrompts;

// Turns the window's input into rows and checks them with the checking engine, which runs on a
// thread of its own: slot i walks rows i + 1, i + 1 + WorkerCount(), ... and submits its next row
// once the previous one is written, so WorkerCount() pages are checked at once. Runs on the UI
// thread and needs no widgets; the window reacts to its signals.
class RunController final : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kBusyMessage =
      "Searching in progress. Stop the search first or wait for it to finish.";

  RunController(ResultsModel& model, UserPrompts& prompts, QObject* parent = nullptr);
  // Makes running downloads give up, then waits for the engine. The rows it was checking are not
  // written: the table is going away with the controller.
  ~RunController() override;

  void SetSettings(const CheckSettings& settings) { settings_ = settings; }
  const CheckSettings& Settings() const { return settings_; }

  // Rows checked at once; set before a run.
  void SetWorkerCount(int count);
  int WorkerCount() const { return workerCount_; }
  // Requests to one host at once; 0 (the default) gives as many as rows checked at once, so a list
  // on one host runs WorkerCount() pages at a time.
  void SetPerHost(int count) { perHost_ = count; }
  // Whether, and how, a page with scripts and no link is looked at again in a browser.
  void SetRender(const RenderSettings& render) { render_ = render; }
  int PerHost() const { return perHost_ > 0 ? perHost_ : workerCount_; }
  // The highest row scrolled into view during the current run.
  int LastShownRow() const { return lastShownRow_; }

  // True while a run is in progress; with showMessage, tells the user so first.
  bool IsBusy(bool showMessage);

  // yourUrl is e1's text, backlinkList m1's whole text, both as typed. With either empty, the
  // rows already in the table are checked again and each row's change since its last check is
  // kept beside it (ResultsModel::RowChangeOf).
  void Start(const std::string& yourUrl, const std::string& backlinkList);
  // What the backlink exports that filled the table said about their links: a row checked again
  // that holds no check of its own compares with it. A list typed in forgets it.
  void SetClaims(LinkClaims claims) { claims_ = std::move(claims); }
  // Whether runs read and write the link history (on by default), as corvenna-check without
  // --no-history does; set before a run.
  void SetKeepsHistory(bool keep) { keepsHistory_ = keep; }
  bool KeepsHistory() const { return keepsHistory_; }
  // What the history names as the run's source: the project or list file the rows came from. A
  // list typed in names itself when a run makes the rows from it.
  void SetHistorySource(std::string source) { historySource_ = std::move(source); }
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
  void rowWritten(int row);  // a checked row's results are in the table
  // The link history cannot be used, in one line; the run goes on without it.
  void historyWarning(const QString& line);
  // A run's rows are in the link history, after runFinished.
  void historyRecorded();

 private:
  struct Slot {
    bool checking = false;  // its last row is with the engine
    int lastRow = 0;        // the last row this slot started; 0: none yet
  };

  // Starts the engine for a run, with the installed ranks; tells the user when they are there but
  // unusable.
  void StartEngine();
  // Lets the engine end once its rows have, and waits for it.
  void EndEngine();
  void StartRow(std::size_t slot, int row);
  // On the engine's thread: queues the row for this thread.
  void Hand(RowResult result);
  // On this thread: writes the rows handed over so far.
  void TakeEnded();
  void RowChecked(const RowResult& result);
  void FinishRun();

  // The link history's side of a run (RunControllerHistory.cpp). Opens the history away from this
  // thread and begins ticking once it has answered.
  void BeginHistoryThenTick();
  // A job compared with cells is compared with the link's state the last time its page was read,
  // when the history has it: the table's cells cannot tell a page that was down from a link that
  // was gone.
  void CompareWithHistory(RowJob& job) const;
  void RecordInHistory(const RowResult& result);
  void FinishHistory();

  ResultsModel& model_;
  UserPrompts& prompts_;
  CheckSettings settings_;
  RenderSettings render_;
  QTimer timer_;
  int workerCount_ = 4;
  int perHost_ = 0;
  std::vector<Slot> slots_;
  std::unique_ptr<BatchChecker> checker_;
  std::thread engineThread_;
  // Rows cross from the engine's thread through a queue of our own, so that their hand-over is
  // visible to the thread sanitizer, which cannot see Qt's event queue.
  std::mutex endedMutex_;
  std::vector<RowResult> ended_;
  int started_ = 0;
  int written_ = 0;
  int lastShownRow_ = 0;
  int progressMax_ = 0;
  bool stopping_ = false;
  // The run checks rows the table held, and compares each with its cells before the check.
  bool comparing_ = false;
  LinkClaims claims_;
  bool keepsHistory_ = true;
  std::string historySource_;
  // True from a run's start until the history has answered; no row starts meanwhile.
  bool awaitingHistory_ = false;
  // The history is part of the current run.
  bool historyInRun_ = false;
  WindowRunHistory::Previous historyPrevious_;
  // Made at the first run that keeps the history; last member, so that it goes first.
  std::unique_ptr<WindowRunHistory> history_;
};

}  // namespace corvenna
