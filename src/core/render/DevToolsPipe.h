#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace corvenna {

// The browser's DevTools protocol over its pipe: JSON messages, each ended by a zero byte. Every
// read and write is bounded by a deadline, and an answer larger than the bound ends the pipe.
class DevToolsPipe final {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMostMessageBytes = std::size_t{64} << 20;

  DevToolsPipe(int commandFd, int answerFd) : commandFd_(commandFd), answerFd_(answerFd) {}

  // Sends a command; its id, or nothing when the pipe is gone or the deadline passed.
  std::optional<int> Send(const std::string& method, nlohmann::json params,
                          const std::string& session, Clock::time_point deadline);
  // The next message (an answer or an event), or nothing once the deadline passed or the pipe
  // ended; Ended() tells which.
  std::optional<nlohmann::json> Next(Clock::time_point deadline);
  bool Ended() const { return ended_; }

 private:
  int commandFd_;
  int answerFd_;
  int lastId_ = 0;
  bool ended_ = false;
  std::string buffer_;
};

}  // namespace corvenna
