/*
 * Keeps an epoll set in step with the sockets curl watches and remembers curl's one timer
 * deadline. curl fills both through OnSocket and OnTimer, which it calls from inside its own
 * functions, so they can change while WaitAndAct hands events to curl. An eventfd in the same set
 * lets WakeUp end the wait from another thread; the rest of the state has no lock and belongs to
 * the thread that drives the multi handle.
 */
#include "core/net/TransferEvents.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace corvenna {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TransferEvents::TransferEvents(CURLM* multi)
    : multi_(multi),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!IsOpen()) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wake_;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &TransferEvents::OnSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &TransferEvents::OnTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

TransferEvents::~TransferEvents() {
  // The callbacks carry `this`, so they are detached before the object goes; the multi handle must
  // still be alive here.
  if (multi_ != nullptr) {
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, nullptr);
  }
  if (wake_ >= 0) ::close(wake_);
  if (epoll_ >= 0) ::close(epoll_);
}

int TransferEvents::OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
  const int epoll = static_cast<TransferEvents*>(self)->epoll_;
  if (what == CURL_POLL_REMOVE) {
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, socket, nullptr);
    return 0;
  }
  epoll_event event{};
  event.events =
      ((what & CURL_POLL_IN) != 0 ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) != 0 ? EPOLLOUT : 0u);
  event.data.fd = socket;
  // A descriptor closed without a word leaves the set by itself, and its number may come back.
  if (::epoll_ctl(epoll, EPOLL_CTL_MOD, socket, &event) != 0 && errno == ENOENT)
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, socket, &event);
  return 0;
}

int TransferEvents::OnTimer(CURLM*, long timeoutMs, void* self) {
  auto& events = *static_cast<TransferEvents*>(self);
  // curl passes -1 to drop its timer; 0 means a deadline that has already come.
  if (timeoutMs < 0)
    events.curlDeadline_.reset();
  else
    events.curlDeadline_ = Clock::now() + milliseconds(timeoutMs);
  return 0;
}

void TransferEvents::WaitAndAct(milliseconds maxWait) {
  if (!IsOpen()) return;
  auto wait = maxWait;
  if (curlDeadline_) {
    // Rounded up: with 0.3 ms left the wait is 1 ms, where rounding down would give 0 and spin
    // until the deadline.
    const auto untilDeadline = std::chrono::ceil<milliseconds>(*curlDeadline_ - Clock::now());
    wait = std::clamp(untilDeadline, milliseconds(0), maxWait);
  }
  std::array<epoll_event, 256> ready;
  const int count = ::epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()),
                                 static_cast<int>(std::max<long long>(0, wait.count())));
  int running = 0;
  // A failed wait, as when a signal interrupts it, gives -1: no socket is handled, but the
  // deadline is still checked.
  for (int i = 0; i < count; ++i) {
    const int socket = ready[i].data.fd;
    if (socket == wake_) {
      std::uint64_t wakeUps = 0;
      // The read empties the counter, or epoll would report it again at once. It comes before the
      // flag is cleared: the other way round, it could swallow a new wake-up's write and leave the
      // flag set, silencing later ones.
      [[maybe_unused]] const auto read = ::read(wake_, &wakeUps, sizeof wakeUps);
      // Reading the flag the wakers set makes what they did before it visible here.
      wakePending_.exchange(false, std::memory_order_acq_rel);
      continue;
    }
    const std::uint32_t flags = ready[i].events;
    int mask = 0;
    if ((flags & EPOLLIN) != 0) mask |= CURL_CSELECT_IN;
    if ((flags & EPOLLOUT) != 0) mask |= CURL_CSELECT_OUT;
    if ((flags & (EPOLLERR | EPOLLHUP)) != 0) mask |= CURL_CSELECT_ERR;
    curl_multi_socket_action(multi_, socket, mask, &running);
  }
  if (curlDeadline_ && Clock::now() >= *curlDeadline_) {
    // Cleared before the call, since curl may set its next deadline through OnTimer during it.
    curlDeadline_.reset();
    curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
  }
}

void TransferEvents::WakeUp() {
  if (wake_ < 0 || wakePending_.exchange(true, std::memory_order_acq_rel)) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

}  // namespace corvenna
