#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <optional>

namespace corvenna {

// Drives a libcurl multi handle by its sockets' events: curl tells which sockets it waits on, epoll
// says which are ready, and curl acts on those alone. Asking curl to look at every transfer each
// round instead (curl_multi_perform) costs a system call per transfer, which at hundreds of
// transfers is what a round costs and what a page waits for.
class TransferEvents final {
 public:
  explicit TransferEvents(CURLM* multi);
  ~TransferEvents();
  TransferEvents(const TransferEvents&) = delete;
  TransferEvents& operator=(const TransferEvents&) = delete;

  // False when the system gave no event queue; nothing can be driven then.
  bool IsOpen() const { return epoll_ >= 0 && wake_ >= 0; }

  // Waits at most maxWait (less when curl has a deadline sooner) for a ready socket or a wake-up,
  // then lets curl act on what is ready and on its deadline if that has come.
  void WaitAndAct(std::chrono::milliseconds maxWait);

  // From any thread: ends the current or the next wait at once. Wake-ups that come while one is
  // pending are one: the waiting thread looks at everything once it wakes.
  void WakeUp();

 private:
  static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
  static int OnTimer(CURLM* multi, long timeoutMs, void* self);

  CURLM* multi_;
  int epoll_ = -1;
  int wake_ = -1;                         // an eventfd in the epoll set
  std::atomic<bool> wakePending_{false};  // written to wake_ and not yet read back
  std::optional<std::chrono::steady_clock::time_point> curlDeadline_;
};

}  // namespace corvenna
