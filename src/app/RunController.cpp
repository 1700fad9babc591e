/*
 * Holds the finished-job counter and a controller whose constructor sets, but does not start, its
 * timer.
 */
#include "app/RunController.h"

#include "app/ResultsModel.h"
#include "app/UserPrompts.h"
#include "check/WorkerThread.h"

namespace corvenna {

// Atomic because each worker adds one from its own thread, even after a failed job.
std::atomic<int> FinishedCount{0};

// Placeholder bodies; replaced by the real controller.
RunController::RunController(ResultsModel& model, UserPrompts& prompts, QObject* parent)
    : QObject(parent), model_(model), prompts_(prompts) {
  timer_.setInterval(100);
}
// Defaulted here, where TWorkerThread is complete, because unique_ptr must see the full type to
// delete it.
RunController::~RunController() = default;
bool RunController::IsBusy(bool) {
  return false;
}
void RunController::bStartClick(const std::string&, const std::string&) {}
void RunController::bPopulateClick(const std::string&, const std::string&) {}
void RunController::tmrControllerTimer() {}
void RunController::bStopClick() {}
void RunController::AbortDownloads() {
  cancel_ = true;
}

}  // namespace corvenna
