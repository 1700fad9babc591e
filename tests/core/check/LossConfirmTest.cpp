// A link that was there and is missing now is looked for once more before it counts as lost, in the
// row check alone and in the batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/check/BatchChecker.h"
#include "core/check/RowChange.h"
#include "core/check/RowCheck.h"
#include "support/NetTestUtil.h"
#include "support/TestServer.h"

namespace corvenna {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Action;
using test::Request;
using test::TestServer;

constexpr const char* kTarget = "http://my.test/";
const std::string kLinking = "<p><a href=\"http://my.test/\">My Site</a></p>";
const std::string kPlain = "<p>nothing</p>";
constexpr auto kConfirmDelay = 150ms;

// Each page answers its nth request with the nth action; the last one answers the rest.
struct Script {
  std::vector<std::function<Action()>> answers;
};

Action Ok(const std::string& body) {
  return Action::Ok(body);
}

const std::map<std::string, Script>& Pages() {
  static const std::map<std::string, Script> pages = {
      {"/kept", {{[] { return Ok(kLinking); }}}},
      {"/removed", {{[] { return Ok(kPlain); }}}},
      {"/back", {{[] { return Ok(kPlain); }, [] { return Ok(kLinking); }}}},
      {"/broken-on-second", {{[] { return Ok(kPlain); }, [] { return Action::Http(500); }}}},
      {"/never-linked", {{[] { return Ok(kPlain); }}}},
  };
  return pages;
}

struct Expected {
  const char* path;
  bool linkedBefore;
  Outcome outcome;
  Change change;
  int requests;  // downloads of the page, retries included
};

const std::vector<Expected> kExpected = {
    {"/kept", true, Outcome::Linked, Change::Unchanged, 1},
    {"/removed", true, Outcome::LinkMissing, Change::Lost, 2},
    {"/back", true, Outcome::Linked, Change::Unchanged, 2},
    // The second look decides: a 500 there (tried three times) leaves the page down.
    {"/broken-on-second", true, Outcome::ServerError, Change::PageDown, 4},
    // Nothing was there to lose: one look.
    {"/never-linked", false, Outcome::LinkMissing, Change::Unchanged, 1},
};

class PageScript final {
 public:
  explicit PageScript(TestServer& server) {
    server.Handle([this](const Request& r) {
      if (r.Path() == "/tbr") return Action::Ok("Rank_1:1:4");
      const auto page = Pages().find(r.Path());
      if (page == Pages().end()) return Action::Http(404);
      const std::lock_guard lock(mutex_);
      std::vector<Clock::time_point>& times = asked_[r.Path()];
      times.push_back(Clock::now());
      const auto& answers = page->second.answers;
      return answers[std::min(times.size(), answers.size()) - 1]();
    });
  }
  std::vector<Clock::time_point> Asked(const std::string& path) {
    const std::lock_guard lock(mutex_);
    return asked_[path];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<Clock::time_point>> asked_;
};

// The cells of a row checked before, the anchor text as the analysis gives it.
RowCells Before(const std::string& url, bool linked) {
  RowCells cells;
  cells.cells = {
      "1",
      url,
      "4",
      std::string("<a href=\"") + kTarget + "\">" + (linked ? "my site" : "not found") + "</a>",
      linked ? "Yes" : "No",
      "Yes"};
  return cells;
}

RowCells After(const RowResult& result, const std::string& url) {
  RowCells cells;
  cells.cells = {".", url, result.pageRank, result.linkCell, result.backlink, result.doFollow};
  return cells;
}

CheckSettings QuickCheck(const TestServer& server) {
  CheckSettings settings = test::QuickCheckSettings(server);
  settings.confirmDelay = kConfirmDelay;
  return settings;
}

std::vector<RowJob> Jobs(const TestServer& server) {
  std::vector<RowJob> jobs;
  for (const Expected& e : kExpected) {
    const std::string url = server.Url(e.path);
    jobs.push_back({static_cast<int>(jobs.size()) + 1, url, kTarget, Before(url, e.linkedBefore)});
  }
  return jobs;
}

std::map<int, RowResult> CheckRows(const std::vector<RowJob>& jobs, const CheckSettings& settings) {
  BatchSettings batch;
  batch.check = settings;
  batch.jobs = 3;
  BatchChecker checker(batch);
  std::map<int, RowResult> results;
  checker.Run(jobs, [&](RowResult result) { results[result.row] = std::move(result); });
  return results;
}

TEST(LossConfirm, ALossIsConfirmedBySecondLook) {
  TestServer server;
  PageScript script(server);
  const std::vector<RowJob> jobs = Jobs(server);
  const auto results = CheckRows(jobs, QuickCheck(server));
  ASSERT_EQ(results.size(), jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const Expected& e = kExpected[i];
    const RowResult& result = results.at(jobs[i].row);
    ASSERT_TRUE(result.previous) << e.path;
    EXPECT_EQ(OutcomeName(result.outcome.kind), OutcomeName(e.outcome)) << e.path;
    EXPECT_EQ(ChangeName(ChangeOfRow(*result.previous, After(result, jobs[i].backlinkUrl),
                                     result.outcome.kind)),
              ChangeName(e.change))
        << e.path;
    const auto asked = script.Asked(e.path);
    EXPECT_EQ(static_cast<int>(asked.size()), e.requests) << e.path;
    EXPECT_EQ(result.outcome.attempts, e.requests) << e.path;
    if (asked.size() >= 2 && e.linkedBefore) {
      EXPECT_GE(asked[1] - asked[0], kConfirmDelay - 10ms) << e.path;
    }
  }
}

// Closing the window or a second Ctrl+C during the wait: the loss is not confirmed, so the row
// keeps its cells, and nothing waits out the delay.
TEST(LossConfirm, CancelledBeforeTheSecondLookLeavesTheRow) {
  TestServer server;
  PageScript script(server);
  CheckSettings settings = QuickCheck(server);
  settings.confirmDelay = 20s;
  std::atomic<bool> cancel{false};
  settings.page.cancel = &cancel;
  const std::string url = server.Url("/removed");
  const std::vector<RowJob> jobs = {{1, url, kTarget, Before(url, true)}};
  BatchSettings batch;
  batch.check = settings;
  BatchChecker checker(batch);
  std::thread canceller([&] {
    server.WaitForRequests(2, 5s);  // the page and its PageRank
    cancel = true;
    checker.Abort();
  });
  const auto started = Clock::now();
  std::map<int, RowResult> results;
  checker.Run(jobs, [&](RowResult result) { results[result.row] = std::move(result); });
  canceller.join();
  EXPECT_LT(Clock::now() - started, 5s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results.at(1).checked);
  EXPECT_EQ(script.Asked("/removed").size(), 1u);
}

}  // namespace
}  // namespace corvenna
