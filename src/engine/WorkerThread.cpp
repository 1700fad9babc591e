#include "engine/WorkerThread.h"

namespace corvenna {

TWorkerThread::TWorkerThread(RowJob job, CheckSettings settings, QObject* parent)
    : QThread(parent), job_(std::move(job)), settings_(std::move(settings)) {}

TWorkerThread::~TWorkerThread() {
  wait();
  // wait() synchronises through Qt's futexes, which ThreadSanitizer does not see; this acquire
  // pairs with the release at the end of run() so that it sees the thread's work as done.
  (void)done_.load(std::memory_order_acquire);
}

void TWorkerThread::run() {
  emit rowChecked(CheckRow(job_, settings_));
  done_.store(true, std::memory_order_release);
}

}  // namespace corvenna
