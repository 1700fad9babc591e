#pragma once

#include <QThread>
#include <atomic>
#include <string>
#include <vector>

#include "check/CheckSettings.h"

namespace corvenna {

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

 protected:
  void run() override;  // Execute

 private:
  CheckSettings settings_;
};

}  // namespace corvenna
