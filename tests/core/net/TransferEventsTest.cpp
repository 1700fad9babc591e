// A multi handle driven by its sockets' events: transfers run to their end, curl's own deadlines
// end a wait, and a wake-up from another thread ends one at once.
#include "core/net/TransferEvents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/net/CurlHandle.h"
#include "core/net/NetworkInit.h"
#include "support/TestServer.h"

namespace corvenna {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Action;
using test::TestServer;

struct MultiCleanup {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

size_t Append(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// Transfers added to one multi handle, and what each one ended with.
class Transfers {
 public:
  Transfers() : multi_(curl_multi_init()) { InitNetwork(); }
  ~Transfers() {
    for (auto& easy : easies_) curl_multi_remove_handle(multi_.get(), easy.get());
  }

  void Add(const std::string& url, long timeoutMs = 10000) {
    easies_.emplace_back(curl_easy_init());
    bodies_.push_back(std::make_unique<std::string>());
    CURL* easy = easies_.back().get();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, bodies_.back().get());
    curl_multi_add_handle(multi_.get(), easy);
  }

  // Drives the transfers until every one has ended or the bound passes; the results in order.
  std::vector<CURLcode> RunAll(TransferEvents& events, std::chrono::milliseconds bound) {
    std::vector<CURLcode> results(easies_.size(), CURLE_AGAIN);
    std::size_t ended = 0;
    const auto deadline = Clock::now() + bound;
    while (ended < easies_.size() && Clock::now() < deadline) {
      events.WaitAndAct(1000ms);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        for (std::size_t i = 0; i < easies_.size(); ++i)
          if (easies_[i].get() == message->easy_handle) results[i] = message->data.result;
        ++ended;
      }
    }
    return results;
  }

  CURLM* Multi() const { return multi_.get(); }
  const std::string& Body(std::size_t i) const { return *bodies_[i]; }

 private:
  std::unique_ptr<CURLM, MultiCleanup> multi_;
  std::vector<CurlEasy> easies_;
  std::vector<std::unique_ptr<std::string>> bodies_;
};

TEST(TransferEvents, RunsManyTransfersToTheirEnd) {
  TestServer server;
  server.Answer("/slow", Action::Ok("slow page").Delayed(100ms));
  server.Answer("/quick", Action::Ok("quick page"));
  Transfers transfers;
  TransferEvents events(transfers.Multi());
  ASSERT_TRUE(events.IsOpen());
  for (int i = 0; i < 24; ++i) transfers.Add(server.Url(i % 2 == 0 ? "/slow" : "/quick"));

  const auto results = transfers.RunAll(events, 10s);

  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], CURLE_OK) << i;
    EXPECT_EQ(transfers.Body(i), i % 2 == 0 ? "slow page" : "quick page") << i;
  }
}

// Nothing arrives on a silent connection: only curl's timer can end the transfer, and the wait
// must not outlast it.
TEST(TransferEvents, CurlsDeadlineEndsTheWait) {
  TestServer server;
  server.Answer("/", Action::Silence());
  Transfers transfers;
  TransferEvents events(transfers.Multi());
  transfers.Add(server.Url("/"), 300);

  const auto start = Clock::now();
  const auto results = transfers.RunAll(events, 10s);

  EXPECT_EQ(results[0], CURLE_OPERATION_TIMEDOUT);
  EXPECT_LT(Clock::now() - start, 3s);
}

TEST(TransferEvents, AWakeUpEndsTheWait) {
  Transfers transfers;
  TransferEvents events(transfers.Multi());

  // Before the wait: the next one returns at once.
  events.WakeUp();
  auto start = Clock::now();
  events.WaitAndAct(10000ms);
  EXPECT_LT(Clock::now() - start, 2s);

  // During it, from another thread.
  start = Clock::now();
  std::thread waker([&] {
    std::this_thread::sleep_for(100ms);
    events.WakeUp();
  });
  events.WaitAndAct(10000ms);
  const auto waited = Clock::now() - start;
  waker.join();
  EXPECT_LT(waited, 3s);
}

}  // namespace
}  // namespace corvenna
