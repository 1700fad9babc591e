#pragma once

#include <atomic>
#include <cstddef>

namespace corvenna {

// The bytes that pages being downloaded or analysed may hold at once, shared by every transfer of
// a run. A transfer that would pass the limit waits (its download pauses) until others give bytes
// back; one transfer may be let past it so that a run never stands still.
class ByteBudget final {
 public:
  explicit ByteBudget(std::size_t limit) : limit_(limit) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Takes n bytes when they fit under the limit.
  bool TryTake(std::size_t n) {
    std::size_t held = held_.load();
    do {
      if (held + n > limit_) return false;
    } while (!held_.compare_exchange_weak(held, held + n));
    return true;
  }
  // Takes n bytes whatever the limit says.
  void Take(std::size_t n) { held_.fetch_add(n); }
  void Give(std::size_t n) { held_.fetch_sub(n); }

  std::size_t Held() const { return held_.load(); }
  std::size_t Limit() const { return limit_; }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> held_{0};
};

}  // namespace corvenna
