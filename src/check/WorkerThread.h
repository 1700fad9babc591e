#pragma once

#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "check/CheckSettings.h"

namespace corvenna {

class RunController;
class TWorkerThread;

// Rows that workers have finished and the UI thread has not yet written. A worker posts itself and
// blocks until the UI thread takes it out and writes its row; the UI thread empties the mailbox on
// the wake-up call and whenever it waits for a worker, so neither side can wait on the other.
class RowMailbox final {
 public:
  // Called on the posting thread when the mailbox turns non-empty; must not block.
  void SetWakeUp(std::function<void()> wakeUp) { wakeUp_ = std::move(wakeUp); }

  void Post(TWorkerThread* worker);
  // The oldest pending worker, or nullptr.
  TWorkerThread* Take();

 private:
  std::mutex mutex_;
  std::deque<TWorkerThread*> pending_;
  std::function<void()> wakeUp_;
};

// Checks one row in the background: PageRank first, then the page. Hands its six result texts to
// the UI thread and waits until they have been written; never touches the table itself.
class TWorkerThread final : public QThread {
  Q_OBJECT

 public:
  explicit TWorkerThread(CheckSettings settings, QObject* parent = nullptr);
  ~TWorkerThread() override;

  std::vector<std::string> Results;
  std::string BacklinkUrl;
  std::string TargetUrl;
  int Row = 0;
  std::atomic<int> Done{0};

  // Where the finished row goes; without one the worker keeps its results and does not wait.
  void SetMailbox(RowMailbox* mailbox) { mailbox_ = mailbox; }

  // On the UI thread: writes the row through the controller's model and scrolls forward to it.
  void UpdateRow(RunController& controller);
  // On the UI thread, after UpdateRow (or instead of it when the table is going away).
  void ReleaseAfterWrite() { written_.release(); }

 protected:
  void run() override;  // Execute

 private:
  CheckSettings settings_;
  RowMailbox* mailbox_ = nullptr;
  QSemaphore written_;
};

}  // namespace corvenna
