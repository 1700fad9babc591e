#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "core/check/CheckSettings.h"
#include "core/net/FetchSettings.h"
#include "support/TestServer.h"

namespace corvenna::test {

// Bounds small enough that a failing test ends in seconds.
inline FetchSettings QuickSettings() {
  FetchSettings s;
  s.connectTimeout = std::chrono::milliseconds{2000};
  s.idleTimeout = std::chrono::milliseconds{2000};
  s.totalTimeout = std::chrono::milliseconds{8000};
  s.maxBodyBytes = 1024 * 1024;
  return s;
}

// The same bounds, trusting the test CA instead of the system's store.
inline FetchSettings TrustTestCa(FetchSettings settings = QuickSettings()) {
  settings.caFile = TestCertificates::CaFile();
  return settings;
}

// A row check against the server: quick bounds for the page and the PageRank query, which the
// server answers too, and retries after 50 ms and 100 ms instead of seconds.
inline CheckSettings QuickCheckSettings(const TestServer& server) {
  CheckSettings settings;
  settings.pageRankHost = server.Url("");
  settings.page = QuickSettings();
  settings.pageRank = QuickSettings();
  settings.retry = RetrySettings{{std::chrono::milliseconds{50}, std::chrono::milliseconds{100}},
                                 std::chrono::seconds{3}};
  return settings;
}

// Sets (or, with nullopt, removes) an environment variable for the life of the object.
class ScopedEnv final {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace corvenna::test
