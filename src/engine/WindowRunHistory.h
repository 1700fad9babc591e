#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/check/RowOutcome.h"
#include "core/history/HistorySession.h"

namespace corvenna {

// The link history of the window's runs, kept on a thread of its own: another process may hold
// the store for seconds, and the window must not wait for it. The session lives on that thread
// alone; the calls below queue its work in order, and the answers come back on the thread that
// made this object, by value.
class WindowRunHistory final : public QObject {
  Q_OBJECT

 public:
  explicit WindowRunHistory(QObject* parent = nullptr);
  // Writes what was handed over, then waits for the thread.
  ~WindowRunHistory() override;
  WindowRunHistory(const WindowRunHistory&) = delete;
  WindowRunHistory& operator=(const WindowRunHistory&) = delete;

  // The cells a row is compared with, by row.
  using Previous = std::map<int, RowCells>;
  // Opens the history and begins a run of `source`. `ready` then gets, for each (row, cells it
  // held), the cells the history says the link last showed, where it knows them; an empty
  // `ready` asks for nothing.
  void Begin(std::string source, std::vector<std::pair<int, RowCells>> held,
             std::function<void(Previous)> ready);
  // One row's check, its cells as written.
  void Record(RowCells after, Outcome outcome, std::string checkedAt);
  // Ends the run with every row's outcome and lets go of the store; `recorded` follows.
  void Finish(std::vector<std::pair<RowCells, Outcome>> rows);

 signals:
  // Why the history cannot be used, in one line; the run goes on without it.
  void warning(const QString& line);
  // The run's history is written, as far as it could be.
  void recorded();

 private:
  void Post(std::function<void()> work);
  void Answer(std::function<void()> answer);
  void TakeAnswers();
  void Serve();

  std::mutex workMutex_;
  std::condition_variable workReady_;
  std::deque<std::function<void()>> work_;
  bool closing_ = false;
  // Answers cross back through a queue of our own, so that their hand-over is visible to the
  // thread sanitizer, which cannot see Qt's event queue.
  std::mutex answersMutex_;
  std::vector<std::function<void()>> answers_;
  std::unique_ptr<HistorySession> session_;  // touched on the thread only
  std::thread thread_;
};

}  // namespace corvenna
