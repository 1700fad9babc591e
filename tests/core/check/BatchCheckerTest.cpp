// Many rows at once over one multi handle: the same results as one row alone, hosts taking turns
// and holding off when asked, bounded memory, Stop and Abort.
#include "core/check/BatchChecker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/NetTestUtil.h"
#include "support/OneAtATime.h"
#include "support/TestServer.h"

namespace corvenna {
namespace {

using namespace std::chrono_literals;
using test::Action;
using test::Request;
using test::TestServer;

constexpr const char* kTarget = "http://my.test/";
const std::string kLinking = "<p><a href=\"http://my.test/\">My Site</a></p>";

// "http://hN.localhost:<port>/<path>": libcurl sends every *.localhost name to the loopback.
std::string OnHost(const TestServer& server, int host, const std::string& path) {
  return "http://h" + std::to_string(host) + ".localhost:" + std::to_string(server.Port()) + path;
}

std::vector<RowJob> Jobs(const std::vector<std::string>& urls) {
  std::vector<RowJob> jobs;
  for (std::size_t i = 0; i < urls.size(); ++i)
    jobs.push_back({static_cast<int>(i) + 1, urls[i], kTarget, std::nullopt});
  return jobs;
}

// Runs the batch and gives its rows by row number.
std::map<int, RowResult> RunBatch(BatchChecker& checker, const std::vector<RowJob>& jobs) {
  std::map<int, RowResult> results;
  checker.Run(jobs, [&](RowResult result) { results[result.row] = std::move(result); });
  return results;
}

// Every kind of answer, many rows at once and each row alone.
TEST(BatchChecker, SameResultsAsRowsCheckedAlone) {
  TestServer server;
  std::atomic<int> flaky{0};
  server.Handle([&](const Request& r) {
    const std::string path = r.Path();
    if (path == "/tbr") return Action::Ok("Rank_1:1:" + std::to_string(r.target.size() % 10));
    if (path == "/linked") return Action::Ok(kLinking);
    if (path == "/plain") return Action::Ok("<p>nothing</p>");
    if (path == "/gone") return Action::Http(404);
    if (path == "/broken") return Action::Http(500);
    if (path == "/busy") return Action::Http(503, "", {"Retry-After: 0"});
    if (path == "/flaky") return flaky++ % 2 == 0 ? Action::Http(503) : Action::Ok(kLinking);
    if (path == "/loop") return Action::Redirect("/loop");
    if (path == "/moved") return Action::Redirect("/linked", 301);
    if (path == "/image") return Action::Http(200, "\x89PNG", {"Content-Type: image/png"});
    if (path == "/reset") return Action::ResetNow();
    return Action::Http(404);
  });
  std::vector<std::string> urls;
  for (const char* path : {"/linked", "/plain", "/gone", "/broken", "/busy", "/flaky", "/loop",
                           "/moved", "/image", "/reset"})
    urls.push_back(server.Url(path));
  urls.push_back("not a url");
  urls.push_back("http://127.0.0.1:" + std::to_string(TestServer::UnusedPort()) + "/");
  const std::vector<RowJob> jobs = Jobs(urls);

  for (const int jobsAtOnce : {1, 8}) {
    BatchSettings settings;
    settings.check = test::QuickCheckSettings(server);
    settings.jobs = jobsAtOnce;
    BatchChecker checker(settings);
    const auto results = RunBatch(checker, jobs);
    ASSERT_EQ(results.size(), jobs.size());
    for (const RowJob& job : jobs) {
      flaky = 0;  // the flaky page fails first for each
      const RowResult alone = test::CheckRow(job, settings.check);
      const RowResult& batch = results.at(job.row);
      const std::string where = job.backlinkUrl + " with " + std::to_string(jobsAtOnce);
      EXPECT_EQ(OutcomeName(batch.outcome.kind), OutcomeName(alone.outcome.kind)) << where;
      EXPECT_EQ(batch.checked, alone.checked) << where;
      EXPECT_EQ(batch.pageRank, alone.pageRank) << where;
      EXPECT_EQ(batch.linkCell, alone.linkCell) << where;
      EXPECT_EQ(batch.backlink, alone.backlink) << where;
      EXPECT_EQ(batch.doFollow, alone.doFollow) << where;
      EXPECT_EQ(batch.outcome.httpStatus, alone.outcome.httpStatus) << where;
      EXPECT_EQ(batch.outcome.attempts, alone.outcome.attempts) << where;
    }
  }
}

TEST(BatchChecker, HostsTakeTurnsWithinTheirRoom) {
  TestServer server;
  server.Handle([](const Request& r) {
    if (r.Path() == "/tbr") return Action::Ok("Rank_1:1:3");
    return std::move(Action::Ok(kLinking)).Delayed(100ms);
  });
  // Ten pages on each of four hosts.
  std::vector<std::string> urls;
  for (int page = 0; page < 10; ++page)
    for (int host = 1; host <= 4; ++host)
      urls.push_back(OnHost(server, host, "/p" + std::to_string(page)));
  BatchSettings settings;
  settings.check = test::QuickCheckSettings(server);
  settings.jobs = 6;
  settings.perHost = 2;
  BatchChecker checker(settings);
  const auto start = std::chrono::steady_clock::now();
  const auto results = RunBatch(checker, Jobs(urls));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(results.size(), urls.size());
  for (const auto& [row, result] : results) EXPECT_EQ(result.outcome.kind, Outcome::Linked) << row;
  for (int host = 1; host <= 4; ++host)
    EXPECT_LE(server.PeakRequestsOfHost("h" + std::to_string(host) + ".localhost"), 2);
  EXPECT_LE(checker.LastFigures().peakDownloads, 6);
  // Several hosts at a time, not one page after the other.
  EXPECT_GE(server.PeakInFlight(), 4);
  EXPECT_LT(took, 30s);
}

// PageRank answers far slower than pages: new rows wait for open ones to end instead of running
// ahead, so that a killed run leaves no more than twice `jobs` pages asked for and not finished
// (those downloading, and those waiting for their PageRank).
TEST(BatchChecker, NoMoreRowsOpenThanJobsWhenPageRankLags) {
  TestServer server;
  std::mutex mutex;
  int pagesAsked = 0;
  int rowsEnded = 0;
  int mostOpen = 0;
  server.Handle([&](const Request& r) {
    if (r.Path() == "/tbr") return std::move(Action::Ok("Rank_1:1:3")).Delayed(150ms);
    const std::lock_guard lock(mutex);
    mostOpen = std::max(mostOpen, ++pagesAsked - rowsEnded);
    return Action::Ok(kLinking);
  });
  std::vector<std::string> urls;
  for (int page = 0; page < 16; ++page)
    urls.push_back(OnHost(server, page % 4, "/p" + std::to_string(page)));
  BatchSettings settings;
  settings.check = test::QuickCheckSettings(server);
  settings.jobs = 3;
  settings.perHost = 2;
  BatchChecker checker(settings);
  std::map<int, RowResult> results;
  checker.Run(Jobs(urls), [&](RowResult result) {
    {
      const std::lock_guard lock(mutex);
      ++rowsEnded;
    }
    results[result.row] = std::move(result);
  });
  ASSERT_EQ(results.size(), urls.size());
  for (const auto& [row, result] : results) EXPECT_EQ(result.outcome.kind, Outcome::Linked) << row;
  EXPECT_LE(mostOpen, 2 * 3);
}

// A site holding many of the pages: its connections are kept and reused, never more at once than
// its room.
TEST(BatchChecker, ConnectionsToAHostAreReused) {
  TestServer pages;
  const std::string body = kLinking;
  pages.Handle([&](const Request&) {
    return Action::Raw("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body,
                       Action::Then::KeepOpen);
  });
  TestServer ranks;
  ranks.Handle([](const Request&) { return Action::Ok("Rank_1:1:2"); });
  std::vector<std::string> urls;
  for (int page = 0; page < 30; ++page) urls.push_back(pages.Url("/p" + std::to_string(page)));
  BatchSettings settings;
  settings.check = test::QuickCheckSettings(ranks);
  settings.jobs = 4;
  settings.perHost = 2;
  BatchChecker checker(settings);
  const auto results = RunBatch(checker, Jobs(urls));
  ASSERT_EQ(results.size(), urls.size());
  for (const auto& [row, result] : results) EXPECT_EQ(result.outcome.kind, Outcome::Linked) << row;
  EXPECT_EQ(pages.RequestCount(), urls.size());
  EXPECT_LE(pages.ConnectionCount(), 2);
}

// The toolbar service is long gone: after three answers without a rank in a row the run stops
// asking it, and every row takes its rank from the imported ranks (none here: "0"). Until the
// service has given a rank, no more queries are under way than it takes to give it up, however
// many rows are open.
class ToolbarGivenUp : public testing::TestWithParam<int> {};

TEST_P(ToolbarGivenUp, AfterThreeAnswersWithoutARank) {
  TestServer server;
  server.Handle([](const Request& r) {
    if (r.Path() == "/tbr") return Action::Http(404);
    return Action::Ok(kLinking);
  });
  std::vector<std::string> urls;
  for (int page = 0; page < 40; ++page) urls.push_back(server.Url("/p" + std::to_string(page)));
  BatchSettings settings;
  settings.check = test::QuickCheckSettings(server);
  settings.jobs = GetParam();
  BatchChecker checker(settings);
  const auto results = RunBatch(checker, Jobs(urls));
  ASSERT_EQ(results.size(), urls.size());
  for (const auto& [row, result] : results) {
    EXPECT_EQ(result.outcome.kind, Outcome::Linked) << row;
    EXPECT_EQ(result.pageRank, "0") << row;
  }
  EXPECT_TRUE(checker.LastFigures().toolbarGivenUp);
  std::size_t asked = 0;
  for (const Request& r : server.Requests()) asked += r.Path() == "/tbr";
  EXPECT_EQ(asked, 3u);
}

INSTANTIATE_TEST_SUITE_P(Jobs, ToolbarGivenUp, testing::Values(1, 16));

// A toolbar service that never answers holds no row much longer than its page: the rank is given
// up after the grace, long before the query's own time-out.
TEST(BatchChecker, ASilentToolbarHoldsNoRow) {
  TestServer pages;
  pages.Handle([](const Request&) { return Action::Ok(kLinking); });
  TestServer toolbar;
  toolbar.Handle([](const Request&) { return Action::Silence(); });
  std::vector<std::string> urls;
  for (int page = 0; page < 6; ++page) urls.push_back(pages.Url("/p" + std::to_string(page)));
  BatchSettings settings;
  settings.check = test::QuickCheckSettings(toolbar);
  settings.check.pageRank.idleTimeout = 20s;
  settings.check.pageRank.totalTimeout = 30s;
  settings.rankGrace = 250ms;
  settings.jobs = 2;
  BatchChecker checker(settings);
  const auto start = std::chrono::steady_clock::now();
  const auto results = RunBatch(checker, Jobs(urls));
  ASSERT_EQ(results.size(), urls.size());
  for (const auto& [row, result] : results) {
    EXPECT_EQ(result.outcome.kind, Outcome::Linked) << row;
    EXPECT_EQ(result.pageRank, "0") << row;
  }
  // Waiting for the toolbar's answers would take 20 s a row.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// Rows submitted while the checker runs are checked too; it ends once closed.
TEST(BatchChecker, RowsSubmittedDuringARunAreChecked) {
  TestServer server;
  server.Handle([](const Request& r) {
    if (r.Path() == "/tbr") return Action::Ok("Rank_1:1:5");
    return Action::Ok(kLinking);
  });
  BatchSettings settings;
  settings.check = test::QuickCheckSettings(server);
  BatchChecker checker(settings);
  std::map<int, RowResult> results;
  std::thread running([&] {
    checker.Run([&](RowResult result) {
      const int row = result.row;
      results[row] = std::move(result);
      // Each row, as it ends, brings the next, as the window's slots do.
      if (row < 5) checker.Submit(RowJob{row + 1, server.Url("/p" + std::to_string(row + 1)),
                                         kTarget, std::nullopt});
      else checker.Close();
    });
  });
  checker.Submit(RowJob{1, server.Url("/p1"), kTarget, std::nullopt});
  running.join();
  ASSERT_EQ(results.size(), 5u);
  for (const auto& [row, result] : results) {
    EXPECT_EQ(result.outcome.kind, Outcome::Linked) << row;
    EXPECT_EQ(result.pageRank, "5") << row;
  }
}

TEST(BatchChecker, AHostThatAsksToWaitGetsNothingMeanwhile) {
  TestServer server;
  std::mutex mutex;
  bool refused = false;
  server.Handle([&](const Request& r) {
    if (r.Path() == "/tbr") return Action::Ok("Rank_1:1:1");
    if (r.Header("Host")->rfind("h1.", 0) == 0) {
      const std::lock_guard lock(mutex);
      if (!refused) {
        refused = true;
        return Action::Http(429, "", {"Retry-After: 2"});
      }
    }
    return std::move(Action::Ok(kLinking)).Delayed(50ms);
  });
  std::vector<std::string> urls;
  for (int page = 0; page < 4; ++page)
    urls.push_back(OnHost(server, 1, "/a" + std::to_string(page)));
  for (int page = 0; page < 8; ++page)
    urls.push_back(OnHost(server, 2, "/b" + std::to_string(page)));
  BatchSettings settings;
  settings.check = test::QuickCheckSettings(server);
  settings.jobs = 4;
  settings.perHost = 1;
  BatchChecker checker(settings);
  std::map<int, std::chrono::steady_clock::time_point> ended;
  checker.Run(Jobs(urls), [&](const RowResult& result) {
    EXPECT_EQ(result.outcome.kind, Outcome::Linked) << result.row;
    ended[result.row] = std::chrono::steady_clock::now();
  });
  ASSERT_EQ(ended.size(), urls.size());

  std::vector<std::chrono::steady_clock::time_point> toFirstHost;
  for (const Request& r : server.Requests())
    if (r.Path() != "/tbr" && r.Header("Host")->rfind("h1.", 0) == 0)
      toFirstHost.push_back(r.received);
  ASSERT_GE(toFirstHost.size(), 2u);
  // Nothing reached the host during its 2 seconds.
  EXPECT_GE(toFirstHost[1] - toFirstHost[0], 1900ms);
  // The other host was not held up: its last page ended before the first host was asked again.
  std::chrono::steady_clock::time_point otherDone{};
  for (const auto& [row, when] : ended)
    if (row > 4) otherDone = std::max(otherDone, when);
  EXPECT_LT(otherDone, toFirstHost[1]);
}

TEST(BatchChecker, PagesWaitForTheMemoryBudget) {
  TestServer server;
  const std::string big = kLinking + std::string(1 << 20, ' ');
  server.Handle([&](const Request& r) {
    if (r.Path() == "/tbr") return Action::Ok("Rank_1:1:1");
    return Action::Ok(big);
  });
  std::vector<std::string> urls;
  for (int page = 0; page < 16; ++page) urls.push_back(server.Url("/big" + std::to_string(page)));
  BatchSettings settings;
  settings.check = test::QuickCheckSettings(server);
  settings.check.page.maxBodyBytes = 4 << 20;
  settings.jobs = 16;
  settings.memoryBudget = 3 << 20;
  BatchChecker checker(settings);
  const auto results = RunBatch(checker, Jobs(urls));
  ASSERT_EQ(results.size(), urls.size());
  for (const auto& [row, result] : results) EXPECT_EQ(result.outcome.kind, Outcome::Linked) << row;
  // At most one page past the budget, so that the run never stands still.
  EXPECT_LE(checker.LastFigures().peakHeldBytes, settings.memoryBudget + big.size());
}

TEST(BatchChecker, StopLetsStartedRowsFinishAndAbortEndsThem) {
  TestServer server;
  server.Handle([](const Request& r) {
    if (r.Path() == "/tbr") return Action::Ok("Rank_1:1:1");
    return std::move(Action::Ok(kLinking)).Delayed(3s);
  });
  std::vector<std::string> urls;
  for (int page = 0; page < 12; ++page) urls.push_back(server.Url("/p" + std::to_string(page)));
  BatchSettings settings;
  settings.check = test::QuickCheckSettings(server);
  settings.check.page.idleTimeout = 10s;
  settings.jobs = 3;
  settings.perHost = 3;

  // Once the first three pages and their PageRanks are asked for.
  BatchChecker stopped(settings);
  std::thread stopper([&] {
    server.WaitForRequests(6, 10s);
    stopped.Stop();
  });
  const auto finished = RunBatch(stopped, Jobs(urls));
  stopper.join();
  EXPECT_EQ(finished.size(), 3u);
  for (const auto& [row, result] : finished) EXPECT_EQ(result.outcome.kind, Outcome::Linked);

  BatchChecker aborted(settings);
  std::thread aborter([&] {
    server.WaitForRequests(12, 10s);
    aborted.Abort();
  });
  const auto start = std::chrono::steady_clock::now();
  const auto cut = RunBatch(aborted, Jobs(urls));
  aborter.join();
  // The pages would answer after 3 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_EQ(cut.size(), 3u);
  for (const auto& [row, result] : cut) {
    EXPECT_EQ(result.outcome.kind, Outcome::NotChecked);
    EXPECT_FALSE(result.checked);
  }
}

TEST(BatchChecker, ARedirectWaitsForItsNewHostsRoom) {
  TestServer server;
  server.Handle([&](const Request& r) {
    if (r.Path() == "/tbr") return Action::Ok("Rank_1:1:1");
    if (r.Path().rfind("/go", 0) == 0)
      return Action::Redirect(OnHost(server, 9, "/landing" + r.Path().substr(3)));
    return std::move(Action::Ok(kLinking)).Delayed(100ms);
  });
  std::vector<std::string> urls;
  for (int host = 1; host <= 6; ++host)
    urls.push_back(OnHost(server, host, "/go" + std::to_string(host)));
  BatchSettings settings;
  settings.check = test::QuickCheckSettings(server);
  settings.jobs = 6;
  settings.perHost = 1;
  BatchChecker checker(settings);
  const auto results = RunBatch(checker, Jobs(urls));
  ASSERT_EQ(results.size(), urls.size());
  for (const auto& [row, result] : results) EXPECT_EQ(result.outcome.kind, Outcome::Linked);
  EXPECT_EQ(server.PeakRequestsOfHost("h9.localhost"), 1);
}

}  // namespace
}  // namespace corvenna
