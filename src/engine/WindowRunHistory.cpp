#include "engine/WindowRunHistory.h"

#include "core/text/HiddenPasswords.h"

namespace corvenna {

WindowRunHistory::WindowRunHistory(QObject* parent)
    : QObject(parent), thread_([this] { Serve(); }) {}

WindowRunHistory::~WindowRunHistory() {
  {
    const std::lock_guard lock(workMutex_);
    closing_ = true;
  }
  workReady_.notify_one();
  thread_.join();
}

void WindowRunHistory::Begin(std::string source, std::vector<std::pair<int, RowCells>> held,
                             std::function<void(Previous)> ready) {
  // Read here: the data folder comes from this process's environment as the run starts.
  std::string path = HistoryStorePath();
  Post([this, path = std::move(path), source = std::move(source), held = std::move(held),
        ready = std::move(ready)]() mutable {
    session_.reset();
    session_ =
        std::make_unique<HistorySession>(path, kRunBusyWait, [this](const std::string& line) {
          Answer(
              [this, text = QString::fromStdString(HidePasswords(line))] { emit warning(text); });
        });
    Previous previous;
    for (const auto& [row, cells] : held)
      if (std::optional<RowCells> known = session_->PreviousOf(cells))
        previous.emplace(row, std::move(*known));
    session_->BeginRun(source);
    if (ready)
      Answer([ready = std::move(ready), previous = std::move(previous)]() mutable {
        ready(std::move(previous));
      });
  });
}

void WindowRunHistory::Record(RowCells after, Outcome outcome, std::string checkedAt) {
  Post([this, after = std::move(after), outcome, checkedAt = std::move(checkedAt)] {
    if (session_) session_->Record(after, outcome, checkedAt);
  });
}

void WindowRunHistory::Finish(std::vector<std::pair<RowCells, Outcome>> rows) {
  Post([this, rows = std::move(rows)] {
    if (session_) session_->FinishRun(rows);
    // The store is let go between runs, so that one kept aside or deleted meanwhile is not
    // written to.
    session_.reset();
    Answer([this] { emit recorded(); });
  });
}

void WindowRunHistory::Post(std::function<void()> work) {
  {
    const std::lock_guard lock(workMutex_);
    work_.push_back(std::move(work));
  }
  workReady_.notify_one();
}

void WindowRunHistory::Answer(std::function<void()> answer) {
  bool first = false;
  {
    const std::lock_guard lock(answersMutex_);
    first = answers_.empty();
    answers_.push_back(std::move(answer));
  }
  // Answers already waiting have their call posted.
  if (first) QMetaObject::invokeMethod(this, &WindowRunHistory::TakeAnswers, Qt::QueuedConnection);
}

void WindowRunHistory::TakeAnswers() {
  std::vector<std::function<void()>> answers;
  {
    const std::lock_guard lock(answersMutex_);
    answers.swap(answers_);
  }
  for (std::function<void()>& answer : answers) answer();
}

void WindowRunHistory::Serve() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(workMutex_);
      // Woken at least once a batch wait, so that rows waiting are written though none follow.
      workReady_.wait_for(lock, HistorySession::kBatchWait,
                          [this] { return closing_ || !work_.empty(); });
      // Work handed over before closing is still done: those rows were checked.
      if (closing_ && work_.empty()) break;
      if (!work_.empty()) {
        work = std::move(work_.front());
        work_.pop_front();
      }
    }
    if (work) work();
    if (session_) session_->FlushDue();
  }
  // A run the window closed on keeps the rows it wrote, as a killed corvenna-check does.
  session_.reset();
}

}  // namespace corvenna
