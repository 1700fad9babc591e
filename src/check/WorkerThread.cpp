#include "check/WorkerThread.h"

#include "app/ResultsModel.h"
#include "app/RunController.h"
#include "check/BacklinkCheck.h"
#include "pagerank/PageRank.h"

namespace corvenna {
namespace {

// The table draws column 3 as markup, so the anchor's own angle brackets must not open a tag.
std::string EscapeAngles(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

void RowMailbox::Post(TWorkerThread* worker) {
  bool wasEmpty = false;
  {
    const std::lock_guard lock(mutex_);
    wasEmpty = pending_.empty();
    pending_.push_back(worker);
  }
  if (wasEmpty && wakeUp_) wakeUp_();
}

TWorkerThread* RowMailbox::Take() {
  const std::lock_guard lock(mutex_);
  if (pending_.empty()) return nullptr;
  TWorkerThread* worker = pending_.front();
  pending_.pop_front();
  return worker;
}

TWorkerThread::TWorkerThread(CheckSettings settings, QObject* parent)
    : QThread(parent), settings_(std::move(settings)) {}

TWorkerThread::~TWorkerThread() {
  wait();
  // Pairs with the last increment in run(): ThreadSanitizer cannot see QThread's own
  // synchronisation, but it sees this.
  Done.load(std::memory_order_acquire);
}

void TWorkerThread::run() {
  try {
    Results.assign(2, std::string());
    Results.push_back(GetPageRank(BacklinkUrl, settings_.pageRankHost, settings_.pageRank));
    std::string anchor;
    bool nofollow = false;
    const bool found = CheckBacklink(BacklinkUrl, TargetUrl, anchor, nofollow, settings_.page);
    if (found) {
      Results.push_back("<a href=\"" + TargetUrl + "\">" + EscapeAngles(anchor) + "</a>");
      Results.emplace_back("Yes");
    } else {
      Results.push_back("<a href=\"" + TargetUrl + "\">not found</a>");
      Results.emplace_back("No");
    }
    Results.emplace_back(nofollow ? "No" : "Yes");
    if (mailbox_) {
      mailbox_->Post(this);
      written_.acquire();
    }
  } catch (...) {
    // A failed job shows as the row's old cells; the counters below still advance.
  }
  FinishedCount.fetch_add(1);
  Done.fetch_add(1);
}

void TWorkerThread::UpdateRow(RunController& controller) {
  if (Results.size() < 6) return;
  ResultsModel& model = controller.Model();
  model.SetCell(0, Row, ".");
  for (int c = 2; c <= 5; ++c) model.SetCell(c, Row, Results[static_cast<std::size_t>(c)]);
  // Rows finish out of order; the view only ever moves forward.
  if (controller.LastShownRow < Row) {
    emit controller.scrollRowIntoView(Row);
    controller.LastShownRow = Row;
  }
}

}  // namespace corvenna
