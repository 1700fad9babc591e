#include "engine/WorkerThread.h"

namespace corvenna {

TWorkerThread::TWorkerThread(RowJob job, CheckSettings settings, QObject* parent)
    : QThread(parent), job_(std::move(job)), settings_(std::move(settings)) {}

TWorkerThread::~TWorkerThread() {
  wait();
}

void TWorkerThread::run() {
  emit rowChecked(CheckRow(job_, settings_));
}

}  // namespace corvenna
