#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace corvenna {

// Ctrl+C, and the SIGTERM and SIGHUP of cron, systemd and a closing terminal: while a watch is
// alive, each of them is handed to its callback on a thread of the watch's own (a signal handler
// may do next to nothing), with how many have come so far. Once the watch goes they are ignored:
// it lasts until the run's outputs are written, and what follows is the process's end.
class InterruptWatch final {
 public:
  using OnSignal = std::function<void(int signal, int count)>;
  explicit InterruptWatch(OnSignal onSignal);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  int Count() const { return count_; }

 private:
  void Watch();

  OnSignal onSignal_;
  std::atomic<int> count_{0};
  std::thread watcher_;
};

}  // namespace corvenna
