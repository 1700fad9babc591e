#include "core/render/DevToolsPipe.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace corvenna {
namespace {

// Milliseconds left until the deadline, for poll: 0 once it passed.
int MillisLeft(DevToolsPipe::Clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - DevToolsPipe::Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60000));
}

}  // namespace

std::optional<int> DevToolsPipe::Send(const std::string& method, nlohmann::json params,
                                      const std::string& session, Clock::time_point deadline) {
  if (ended_) return std::nullopt;
  nlohmann::json message{{"id", ++lastId_}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  std::string bytes = message.dump();
  bytes += '\0';
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    pollfd ready{commandFd_, POLLOUT, 0};
    const int waited = ::poll(&ready, 1, MillisLeft(deadline));
    if (waited < 0 && errno == EINTR) continue;
    if (waited <= 0) return std::nullopt;
    const ssize_t n = ::write(commandFd_, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      return std::nullopt;
    }
    sent += static_cast<std::size_t>(n);
  }
  return lastId_;
}

std::optional<nlohmann::json> DevToolsPipe::Next(Clock::time_point deadline) {
  for (;;) {
    const std::size_t end = buffer_.find('\0');
    if (end != std::string::npos) {
      nlohmann::json message = nlohmann::json::parse(
          buffer_.begin(), buffer_.begin() + static_cast<long>(end), nullptr, false);
      buffer_.erase(0, end + 1);
      if (message.is_discarded() || !message.is_object()) continue;
      return message;
    }
    if (ended_) return std::nullopt;
    if (buffer_.size() > kMostMessageBytes) {
      ended_ = true;
      return std::nullopt;
    }
    pollfd ready{answerFd_, POLLIN, 0};
    const int waited = ::poll(&ready, 1, MillisLeft(deadline));
    if (waited < 0 && errno == EINTR) continue;
    if (waited <= 0) return std::nullopt;
    char chunk[65536];
    const ssize_t n = ::read(answerFd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace corvenna
