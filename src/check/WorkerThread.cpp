#include "check/WorkerThread.h"

namespace corvenna {
// Placeholder bodies; replaced by the real worker.
TWorkerThread::TWorkerThread(CheckSettings settings, QObject* parent)
    : QThread(parent), settings_(std::move(settings)) {}
TWorkerThread::~TWorkerThread() {
  wait();
}
void TWorkerThread::run() {
  Done.fetch_add(1);
}
}  // namespace corvenna
