// The verdict on one page through a local server: every outcome, its details, and the retries.
#include "core/check/PageCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/OneAtATime.h"
#include "support/NetTestUtil.h"
#include "support/TestServer.h"

namespace corvenna {
namespace {

using namespace std::chrono_literals;
using test::Action;
using test::CheckPage;
using test::Request;
using test::TestServer;

// The target that the checks look for. The link in kLinking has exactly this href, and its
// mixed-case text and rel="ugc" are what DetailsOfAFetchedPage later sees as "my site" and
// nofollow.
constexpr const char* kTarget = "http://my.test/";
const std::string kLinking = "<p><a href=\"http://my.test/\" rel=\"ugc\">My Site</a></p>";

// Short waits, so that the retried cases take a fraction of a second.
RetrySettings QuickRetries() {
  // Two waits allow at most three attempts: the first request, one after 50 ms and one after 100
  // ms. The last value caps a longer wait asked for by Retry-After.
  return RetrySettings{{50ms, 100ms}, 1500ms};
}

// Answers one request after another from a script; the last answer repeats.
class Script {
 public:
  // Needs at least one answer: with an empty list, size() - 1 in Next() wraps round to a huge
  // index and the read runs out of bounds.
  explicit Script(std::vector<std::function<Action()>> answers) : answers_(std::move(answers)) {}
  Action Next() {
    const std::lock_guard lock(mutex_);
    // next_ keeps counting, but the index stops at the last answer. With two answers, calls one to
    // four use the indexes 0, 1, 1, 1, so a single-answer script gives the same reply to every
    // retry.
    const std::size_t at = std::min(next_++, answers_.size() - 1);
    // The answer is built while the lock is held, so answers run one at a time, and an answer must
    // not call Next() itself.
    return answers_[at]();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<Action()>> answers_;
  std::size_t next_ = 0;
};

// An aggregate, filled by position. The defaults describe the plain case of one attempt, one
// request and no check of the error text, so a row only spells out fields up to the last one that
// differs.
struct OutcomeCase {
  const char* name;
  std::vector<std::function<Action()>> answers;  // for every request to the page, in turn
  Outcome outcome;
  // Stays 0 where the verdict is expected to carry no HTTP status, as with a connection reset, a
  // redirect to ftp or an oversized body.
  long status = 0;
  int attempts = 1;
  // The empty default matches any error text, because every string starts with the empty string.
  const char* error = "";  // the start of the error text
  // Zero means "same as attempts". RedirectLoop sets 15, since following redirects costs many
  // requests within a single attempt.
  int requests = 0;        // requests the server sees, when not one per attempt
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OutcomeCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.name;
}

class PageOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(PageOutcome, SaysWhy) {
  const OutcomeCase& c = GetParam();
  TestServer server;
  Script script(c.answers);
  server.Handle([&](const Request&) { return script.Next(); });
  const PageVerdict verdict =
      CheckPage(server.Url("/page"), kTarget, test::QuickSettings(), QuickRetries());
  const RowOutcome& outcome = verdict.outcome;
  // Comparing names rather than enum values makes a mismatch readable in the test output.
  EXPECT_EQ(OutcomeName(outcome.kind), OutcomeName(c.outcome)) << outcome.error;
  EXPECT_EQ(outcome.httpStatus, c.status);
  EXPECT_EQ(outcome.attempts, c.attempts);
  // rfind with position 0 can only match at the very start, so this is a prefix test. The rest of
  // the message may vary.
  EXPECT_EQ(outcome.error.rfind(c.error, 0), 0u) << outcome.error;
  // Counts what really reached the server, so an attempt that was reported but never sent, or sent
  // but not reported, fails here.
  EXPECT_EQ(server.RequestCount(), static_cast<std::size_t>(c.requests ? c.requests : c.attempts));
  EXPECT_FALSE(outcome.checkedAt.empty());
  // The cells stay as they always were: only a found link reads as found.
  EXPECT_EQ(verdict.link.found, c.outcome == Outcome::Linked);
}

// A 200 answer with the given body. The type is a parameter because the verdict depends on it:
// image/png is refused as not HTML, while text/plain is still searched for the link.
Action Page(std::string_view body, const char* type = "text/html") {
  return Action::Http(200, body, {std::string("Content-Type: ") + type});
}

// Rows with the same outcome can differ in retries. 429 and 403 are both Blocked, but only 429 is
// tried three times; 500 and 400 are both ServerError, but only 500 is repeated. A one-answer
// script with two waits gives 1 + 2 = 3 attempts. TooLarge sends 1024 * 1024 + 1 = 1048577 bytes,
// one over 1 MiB. The names become part of the test names, so they must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageOutcome,
    ::testing::Values(
        OutcomeCase{"Linked", {[] { return Page(kLinking); }}, Outcome::Linked, 200},
        OutcomeCase{
            "LinkMissing", {[] { return Page("<p>no link</p>"); }}, Outcome::LinkMissing, 200},
        OutcomeCase{"NotFound", {[] { return Action::Http(404, "gone"); }}, Outcome::PageGone, 404},
        OutcomeCase{"Gone", {[] { return Action::Http(410); }}, Outcome::PageGone, 410},
        OutcomeCase{"Forbidden", {[] { return Action::Http(403); }}, Outcome::Blocked, 403},
        OutcomeCase{"Unauthorized", {[] { return Action::Http(401); }}, Outcome::Blocked, 401},
        OutcomeCase{"Legal", {[] { return Action::Http(451); }}, Outcome::Blocked, 451},
        OutcomeCase{"TooManyRequestsRetried",
                    {[] { return Action::Http(429, "", {"Retry-After: 0"}); }},
                    Outcome::Blocked,
                    429,
                    3},
        OutcomeCase{"ServiceUnavailableThenPage",
                    {[] { return Action::Http(503); }, [] { return Page(kLinking); }},
                    Outcome::Linked,
                    200,
                    2},
        OutcomeCase{"ServerErrorThreeTimes",
                    {[] { return Action::Http(500); }},
                    Outcome::ServerError,
                    500,
                    3},
        OutcomeCase{
            "OtherClientError", {[] { return Action::Http(400); }}, Outcome::ServerError, 400},
        OutcomeCase{"ChallengePage",
                    {[] { return Page("<title>Just a moment...</title><p>checking</p>"); }},
                    Outcome::Blocked,
                    200,
                    1,
                    "a bot challenge"},
        OutcomeCase{"ChallengeHeader",
                    {[] { return Action::Http(403, "", {"cf-mitigated: challenge"}); }},
                    Outcome::Blocked,
                    403},
        OutcomeCase{"ResetEveryTime",
                    {[] { return Action::ResetNow(); }},
                    Outcome::Unreachable,
                    0,
                    3,
                    "connection reset"},
        OutcomeCase{"RedirectLoop",
                    {[] { return Action::Redirect("/page"); }},
                    Outcome::RedirectProblem,
                    302,
                    1,
                    "redirect loop",
                    15},
        OutcomeCase{"RedirectToFtp",
                    {[] { return Action::Redirect("ftp://127.0.0.1/file"); }},
                    Outcome::RedirectProblem,
                    0},
        OutcomeCase{"Image",
                    {[] { return Page("\x89PNG\r\n\x1a\n", "image/png"); }},
                    Outcome::NotHtml,
                    200,
                    1,
                    "not a page: image/png"},
        OutcomeCase{"PdfWithoutType",
                    {[] { return Action::Raw("HTTP/1.1 200 OK\r\n\r\n%PDF-1.7 <a href=x>"); }},
                    Outcome::NotHtml,
                    200},
        OutcomeCase{"TextIsReadAsAPage",
                    {[] { return Page(kLinking, "text/plain"); }},
                    Outcome::Linked,
                    200},
        OutcomeCase{"TooLarge",
                    {[] { return Page(std::string(1024 * 1024 + 1, 'x')); }},
                    Outcome::TooLarge,
                    0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PageOutcome, AddressesThatCannotBeReached) {
  struct Case {
    std::string url;
    Outcome outcome;
    const char* error;
  };
  // No answer is registered here: the connection is expected to fail during TLS, before any
  // request is handled.
  TestServer tls(TestServer::Tls::OtherHost);
  const std::vector<Case> cases = {
      {"not a url", Outcome::InvalidUrl, ""},
      {"ftp://127.0.0.1/file", Outcome::InvalidUrl, ""},
      {"http://127.0.0.1:" + std::to_string(TestServer::UnusedPort()) + "/", Outcome::Unreachable,
       "connection refused"},
      // .invalid never resolves.
      {"http://no-such-host.invalid/", Outcome::Unreachable, "DNS failure"},
      {tls.Url("/"), Outcome::Unreachable, "TLS failure"},
  };
  for (const Case& c : cases) {
    const PageVerdict verdict = CheckPage(c.url, kTarget, test::TrustTestCa(), QuickRetries());
    EXPECT_EQ(OutcomeName(verdict.outcome.kind), OutcomeName(c.outcome)) << c.url;
    EXPECT_EQ(verdict.outcome.error.rfind(c.error, 0), 0u) << verdict.outcome.error;
    // QuickRetries would allow two more tries, so this shows that a refused connection, a DNS
    // failure and a TLS failure are final at once, unlike the reset in ResetEveryTime, which takes
    // three attempts.
    EXPECT_EQ(verdict.outcome.attempts, 1) << c.url;
    // A page that was never fetched leaves the target as it was given.
    EXPECT_EQ(verdict.targetUrl, kTarget);
  }
}

TEST(PageOutcome, DetailsOfAFetchedPage) {
  TestServer server;
  server.Answer("/old", Action::Redirect("/new", 301));
  server.Answer("/new", Page(kLinking));
  const PageVerdict verdict =
      CheckPage(server.Url("/old"), "my.test/", test::QuickSettings(), QuickRetries());
  EXPECT_EQ(verdict.outcome.kind, Outcome::Linked);
  EXPECT_EQ(verdict.outcome.reason, "OK");
  EXPECT_EQ(verdict.outcome.finalUrl, server.Url("/new"));
  EXPECT_EQ(verdict.outcome.redirects, 1);
  EXPECT_EQ(verdict.targetUrl, "http://my.test/");
  EXPECT_EQ(verdict.link.anchorText, "my site");
  EXPECT_TRUE(verdict.link.nofollow);
  // Zero is allowed, since a local fetch can take less than a millisecond.
  EXPECT_GE(verdict.outcome.fetchMillis, 0);
}

// Request times of one server, in order.
class Clocked {
 public:
  // The time is stored before the answer is chosen, so the number passed to it starts at 1 for the
  // first request.
  explicit Clocked(TestServer& server, std::function<Action(int)> answer) {
    server.Handle([this, answer](const Request&) {
      const std::lock_guard lock(mutex_);
      times_.push_back(std::chrono::steady_clock::now());
      return answer(static_cast<int>(times_.size()));
    });
  }
  // Gives one gap fewer than there were requests, and none for zero or one request. Requests at 0,
  // 200 and 1200 ms give 200 and 1000. The cast cuts off fractions, so a gap is never reported
  // longer than it was.
  std::vector<std::chrono::milliseconds> Gaps() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::chrono::milliseconds> gaps;
    for (std::size_t i = 1; i < times_.size(); ++i)
      gaps.push_back(
          std::chrono::duration_cast<std::chrono::milliseconds>(times_[i] - times_[i - 1]));
    return gaps;
  }

 private:
  // Mutable so that the const Gaps() can lock it too.
  mutable std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

TEST(PageRetries, WaitTheBackOffThenRetryAfter) {
  TestServer server;
  // The 503 names no wait, so the 200 ms back-off applies. The 429 asks for 1 s, which beats the
  // second 200 ms and stays under the 60 s cap.
  Clocked clocked(server, [](int n) {
    if (n == 1) return Action::Http(503);
    if (n == 2) return Action::Http(429, "", {"Retry-After: 1"});
    return Page(kLinking);
  });
  const PageVerdict verdict = CheckPage(server.Url("/"), kTarget, test::QuickSettings(),
                                        RetrySettings{{200ms, 200ms}, 60s});
  EXPECT_EQ(verdict.outcome.kind, Outcome::Linked);
  EXPECT_EQ(verdict.outcome.attempts, 3);
  const auto gaps = clocked.Gaps();
  // ASSERT ends the test here if the count is wrong, which keeps the two index reads below in
  // range.
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_GE(gaps[0], 200ms);   // the back-off
  EXPECT_GE(gaps[1], 1000ms);  // Retry-After, longer than the back-off
}

TEST(PageRetries, RetryAfterIsCappedAndDatesAreRead) {
  // An empty optional means the header gives no usable wait, whereas 0 ms is a valid request to
  // retry at once. A date that has passed counts as 0 ms, not as a negative wait.
  EXPECT_EQ(RetryAfterWait("2"), 2000ms);
  EXPECT_EQ(RetryAfterWait(" 0 "), 0ms);
  EXPECT_EQ(RetryAfterWait("soon"), std::nullopt);
  EXPECT_EQ(RetryAfterWait(""), std::nullopt);
  EXPECT_EQ(RetryAfterWait("Wed, 21 Oct 2015 07:28:00 GMT"), 0ms);  // in the past
  // A very large number must neither overflow to a short wait nor be rejected as unreadable.
  EXPECT_GE(*RetryAfterWait("99999999999"), 60s);
  TestServer server;
  server.Handle([](const Request&) { return Action::Http(503, "", {"Retry-After: 3600"}); });
  const auto start = std::chrono::steady_clock::now();
  const PageVerdict verdict = CheckPage(server.Url("/"), kTarget, test::QuickSettings(),
                                        RetrySettings{{10ms, 10ms}, 300ms});
  EXPECT_EQ(verdict.outcome.kind, Outcome::ServerError);
  EXPECT_EQ(verdict.outcome.attempts, 3);
  // The server asks for 3600 s, but the cap cuts each of the two waits to 300 ms, about 600 ms in
  // all. The 3 s limit leaves room for slow machines.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(PageRetries, NoRetryPastThePagesBound) {
  TestServer server;
  server.Handle([](const Request&) { return Action::Http(503, "", {"Retry-After: 5"}); });
  FetchSettings settings = test::QuickSettings();
  // The 5 s wait asked for cannot fit into a 1 s budget, so the check must give up at once and
  // keep the first 503 as its result, instead of sleeping until the time runs out.
  settings.totalTimeout = 1s;
  const auto start = std::chrono::steady_clock::now();
  const PageVerdict verdict = CheckPage(server.Url("/"), kTarget, settings, RetrySettings{});
  EXPECT_EQ(verdict.outcome.kind, Outcome::ServerError);
  EXPECT_EQ(verdict.outcome.attempts, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(PageRetries, CancelDuringAWaitLeavesTheRowUnchecked) {
  TestServer server;
  server.Handle([](const Request&) { return Action::Http(503); });
  std::atomic<bool> cancel{false};
  FetchSettings settings = test::QuickSettings();
  settings.cancel = &cancel;
  // The delay leaves time for the first 503 to arrive, so that the flag is set in the middle of
  // the 5 s back-off.
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const PageVerdict verdict =
      CheckPage(server.Url("/"), kTarget, settings, RetrySettings{{5s, 5s}, 60s});
  // Must come before cancel goes out of scope, as the thread writes to it, and destroying a thread
  // that was not joined ends the program.
  stopper.join();
  EXPECT_EQ(verdict.outcome.kind, Outcome::NotChecked);
  // Well below the 5 s back-off, so passing means the wait itself was interrupted and not just
  // followed by a look at the flag.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Outcomes, NamesRoundTrip) {
  // Relies on NotChecked being the last enumerator and on values running from 0 without gaps. An
  // outcome added after it would not be covered.
  for (int i = 0; i <= static_cast<int>(Outcome::NotChecked); ++i) {
    const auto outcome = static_cast<Outcome>(i);
    EXPECT_EQ(OutcomeFromName(OutcomeName(outcome)), outcome);
  }
  EXPECT_EQ(OutcomeFromName("lost"), std::nullopt);
  RowOutcome gone;
  gone.kind = Outcome::PageGone;
  gone.httpStatus = 404;
  // Without an error text the note is built from the status and the outcome; with one, as below,
  // the error follows the outcome after a colon.
  EXPECT_EQ(OutcomeNote(gone), "404 page gone");
  RowOutcome refused;
  refused.kind = Outcome::Unreachable;
  refused.error = "connection refused: x";
  EXPECT_EQ(OutcomeNote(refused), "unreachable: connection refused: x");
}

}  // namespace
}  // namespace corvenna
