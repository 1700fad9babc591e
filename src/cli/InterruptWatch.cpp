#include "cli/InterruptWatch.h"

#include <unistd.h>
#include <csignal>

namespace corvenna {
namespace {

// The handlers write the signal's number into this pipe; a zero byte ends the watch.
int signalPipe[2] = {-1, -1};
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterrupt(int signal) {
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

InterruptWatch::InterruptWatch(OnSignal onSignal) : onSignal_(std::move(onSignal)) {
  if (::pipe(signalPipe) != 0) {
    signalPipe[0] = signalPipe[1] = -1;
    return;
  }
  watcher_ = std::thread([this] { Watch(); });
  for (const int signal : kInterruptSignals) std::signal(signal, OnInterrupt);
}

InterruptWatch::~InterruptWatch() {
  // What is left of the process is its end (a sanitizer's checks at exit may take a while), which
  // a late signal must not turn into a crash.
  for (const int signal : kInterruptSignals) std::signal(signal, SIG_IGN);
  if (watcher_.joinable()) {
    const char end = 0;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &end, 1);
    watcher_.join();
  }
  for (int& fd : signalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void InterruptWatch::Watch() {
  for (;;) {
    char byte = 0;
    const ssize_t n = ::read(signalPipe[0], &byte, 1);
    if (n < 0) continue;  // interrupted by a signal of our own
    if (n == 0 || byte == 0) return;
    onSignal_(byte, ++count_);
  }
}

}  // namespace corvenna
