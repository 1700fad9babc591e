#pragma once

#include <QMetaType>
#include <QThread>

#include <atomic>

#include "core/check/CheckSettings.h"
#include "core/check/RowCheck.h"

namespace corvenna {

// Checks one row in the background and hands the result over by value: it never touches the table
// or the controller. The controller starts one per row and joins it once the row has arrived.
class TWorkerThread final : public QThread {
  Q_OBJECT

 public:
  TWorkerThread(RowJob job, CheckSettings settings, QObject* parent = nullptr);
  // Waits for the thread; its downloads stop early once the settings' cancel flag is raised.
  ~TWorkerThread() override;

  int Row() const { return job_.row; }

 signals:
  // Emitted once, from the worker's own thread, when the row has been checked (or could not be).
  void rowChecked(const corvenna::RowResult& result);

 protected:
  void run() override;

 private:
  const RowJob job_;
  const CheckSettings settings_;
  std::atomic<bool> done_{false};
};

}  // namespace corvenna

Q_DECLARE_METATYPE(corvenna::RowResult)
