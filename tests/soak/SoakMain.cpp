// A long run through the real run controller against a local server on which a third of the pages
// fail in assorted ways. Checks that every row gets its result, that the run ends by itself, that
// no worker thread outlives it and that memory stays flat; prints the figures and exits non-zero
// on any failure.
//
//   corvenna_soak [--rows N] [--limit SECONDS]
//
// The server runs in a child process, so that its threads and buffers are not counted with the
// program's.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/net/NetworkInit.h"
#include "engine/ResultsModel.h"
#include "engine/RunController.h"
#include "engine/UserPrompts.h"
#include "support/FakePrompts.h"
#include "support/ProcessStatus.h"
#include "support/RowNumber.h"
#include "support/TestServer.h"

using namespace std::chrono_literals;
using corvenna::test::Action;
using corvenna::test::Request;
using corvenna::test::TestServer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kTarget = "http://target.example/";
// Longer than the page's no-data bound below, so the client gives up first.
constexpr auto kSlowAnswer = 1500ms;

// ---- what each row gets -----------------------------------------------------------------------

enum class Kind { Linked, Moved, Reset, ServerError, RedirectLoop, Slow, Endless };

// Every third row fails, the five failures taking turns; of the rest, every fourth reaches its
// page through a redirect.
Kind KindOf(int row) {
  if (row % 3 == 0) {
    constexpr Kind failures[] = {Kind::Reset, Kind::ServerError, Kind::RedirectLoop, Kind::Slow,
                                 Kind::Endless};
    return failures[(row / 3) % 5];
  }
  return row % 4 == 1 ? Kind::Moved : Kind::Linked;
}
bool Fails(int row) {
  const Kind k = KindOf(row);
  return k != Kind::Linked && k != Kind::Moved;
}
bool NoFollow(int row) {
  return row % 7 == 0;
}
std::string Rank(int row) {
  return std::to_string(row % 11);
}
std::string Anchor(int row) {
  return "anchor " + std::to_string(row);
}

// Rows written so far; the memory monitor's thread reads it.
std::atomic<int> rowsEnded{0};

std::string Page(int row) {
  return "<html><head><title>Row " + std::to_string(row) +
         "</title></head>\n<body><p>Some text.</p>\n<a href=\"" + kTarget + "\"" +
         (NoFollow(row) ? " rel=\"nofollow\"" : "") + ">" + Anchor(row) + "</a>\n" +
         std::string(2000, ' ') + "</body></html>\n";
}

Action Serve(const Request& request) {
  const std::optional<int> row = corvenna::test::RowNumberIn(request.target);
  if (!row) return Action::Http(404);
  if (request.Path() == "/tbr") return Action::Ok("Rank_1:0:" + Rank(*row));
  switch (KindOf(*row)) {
    case Kind::Linked:
      return Action::Ok(Page(*row));
    case Kind::Moved:
      if (request.target.find("moved") != std::string::npos) return Action::Ok(Page(*row));
      return Action::Redirect(request.target + "?moved", 301);
    case Kind::Reset:
      return Action::Raw("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + Page(*row),
                         Action::Then::Reset);
    case Kind::ServerError:
      return Action::Http(500, Page(*row));
    case Kind::RedirectLoop:
      return Action::Redirect(request.target);
    case Kind::Slow:
      return std::move(Action::Ok(Page(*row))).Delayed(kSlowAnswer);
    case Kind::Endless:
      return Action::Endless("HTTP/1.1 200 OK\r\n\r\n" + Page(*row), std::string(16384, 'x'));
  }
  return Action::Http(500);
}

// Runs the server until the parent closes `stopFd` (or dies); reports the port on `portFd`.
[[noreturn]] void ServerProcess(int portFd, int stopFd) {
  int status = 0;
  {
    std::optional<TestServer> server;
    try {
      server.emplace();
      server->Handle(Serve);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "soak server: %s\n", e.what());
    }
    const int port = server ? server->Port() : 0;
    if (::write(portFd, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) status = 1;
    ::close(portFd);
    char byte = 0;
    while (::read(stopFd, &byte, 1) > 0) {
    }
  }
  std::_Exit(status);
}

// ---- measuring ------------------------------------------------------------------------------

std::size_t ResidentBytes() {
  return static_cast<std::size_t>(corvenna::test::ProcessStatus("VmRSS"));
}

int ThreadCount() {
  return static_cast<int>(corvenna::test::ProcessStatus("Threads"));
}

double MiB(std::size_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Samples the resident set every second on its own thread.
class Sampler {
 public:
  explicit Sampler(int rows) : rows_(rows), thread_([this] { Loop(); }) {}
  ~Sampler() { Stop(); }

  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  std::size_t Peak() const {
    const std::lock_guard lock(mutex_);
    return peak_;
  }
  // The resident set when a tenth of the rows had ended: the level the run should stay at.
  std::size_t Settled() const {
    const std::lock_guard lock(mutex_);
    return settled_;
  }
  int PeakThreads() const {
    const std::lock_guard lock(mutex_);
    return peakThreads_;
  }

 private:
  void Loop() {
    const auto start = Clock::now();
    std::unique_lock lock(mutex_);
    while (!stop_) {
      const std::size_t rss = ResidentBytes();
      const int threads = ThreadCount();
      const int finished = rowsEnded.load();
      peak_ = std::max(peak_, rss);
      peakThreads_ = std::max(peakThreads_, threads);
      if (settled_ == 0 && finished >= rows_ / 10) settled_ = rss;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
      if (seconds.count() % 5 == 0) {
        std::printf("  %4llds  rows ended %5d/%d  RSS %7.1f MiB  threads %d\n",
                    static_cast<long long>(seconds.count()), finished, rows_, MiB(rss), threads);
        std::fflush(stdout);
      }
      wake_.wait_for(lock, 1s, [this] { return stop_; });
    }
  }

  const int rows_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::size_t peak_ = 0;
  std::size_t settled_ = 0;
  int peakThreads_ = 0;
  std::thread thread_;
};

// A run asks nothing; anything it would show is recorded as a failure.

struct Failures {
  int count = 0;
  void Add(const std::string& what) {
    if (++count <= 20) std::printf("FAIL: %s\n", what.c_str());
  }
};

corvenna::Outcome ExpectedOutcome(Kind kind) {
  switch (kind) {
    case Kind::Linked:
    case Kind::Moved:
      return corvenna::Outcome::Linked;
    case Kind::Reset:
    case Kind::Slow:
      return corvenna::Outcome::Unreachable;
    case Kind::ServerError:
      return corvenna::Outcome::ServerError;
    case Kind::RedirectLoop:
      return corvenna::Outcome::RedirectProblem;
    case Kind::Endless:
      return corvenna::Outcome::TooLarge;
  }
  return corvenna::Outcome::NotChecked;
}

// The six cells and the outcome each row must end with.
void CheckRows(const corvenna::ResultsModel& model, const std::vector<std::string>& urls,
               Failures& failures) {
  if (model.TableRowCount() != static_cast<int>(urls.size()) + 1) {
    failures.Add("the table has " + std::to_string(model.TableRowCount() - 1) + " rows, not " +
                 std::to_string(urls.size()));
  }
  std::map<std::string, int> rowOf;
  for (int r = 1; r < static_cast<int>(urls.size()) + 1; ++r) {
    rowOf[urls[static_cast<std::size_t>(r - 1)]] = r;
  }
  for (int t = 1; t < model.TableRowCount(); ++t) {
    const auto& table = model.Table();
    const std::string url(table.StoredCell(1, t));
    const auto it = rowOf.find(url);
    if (it == rowOf.end()) {
      failures.Add("table row " + std::to_string(t) + " has an unknown URL: " + url);
      continue;
    }
    const int row = it->second;
    rowOf.erase(it);
    const bool fails = Fails(row);
    const std::string expected[] = {
        ".",
        url,
        Rank(row),
        "<a href=\"" + std::string(kTarget) + "\">" + (fails ? "not found" : Anchor(row)) + "</a>",
        fails ? "No" : "Yes",
        !fails && NoFollow(row) ? "No" : "Yes"};
    for (int c = 0; c < 6; ++c) {
      const std::string got(table.StoredCell(c, t));
      if (got != expected[c]) {
        failures.Add("row " + std::to_string(row) + " column " + std::to_string(c) + ": \"" + got +
                     "\", expected \"" + expected[c] + "\"");
      }
    }
    // A page that could not be read never reads as a lost link.
    const corvenna::RowOutcome* outcome = model.RowOutcomeOf(t);
    const corvenna::Outcome wanted = ExpectedOutcome(KindOf(row));
    if (outcome == nullptr || outcome->kind != wanted) {
      failures.Add("row " + std::to_string(row) + " outcome " +
                   std::string(outcome ? corvenna::OutcomeName(outcome->kind) : "none") +
                   ", expected " + std::string(corvenna::OutcomeName(wanted)));
    }
  }
  for (const auto& [url, row] : rowOf) failures.Add("row " + std::to_string(row) + " is missing");
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 2000;
  int limitSeconds = 600;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--rows") {
      rows = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--limit") {
      limitSeconds = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: %s [--rows N] [--limit SECONDS]\n", argv[0]);
      return 2;
    }
  }

  // The child must be forked while this process has a single thread.
  int portPipe[2];
  int stopPipe[2];
  if (::pipe(portPipe) != 0 || ::pipe(stopPipe) != 0) {
    std::perror("pipe");
    return 2;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    ::close(portPipe[0]);
    ::close(stopPipe[1]);
    ServerProcess(portPipe[1], stopPipe[0]);
  }
  ::close(portPipe[1]);
  ::close(stopPipe[0]);
  int port = 0;
  if (::read(portPipe[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port) || port == 0) {
    std::fprintf(stderr, "the soak server did not start\n");
    return 2;
  }
  ::close(portPipe[0]);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  QCoreApplication app(argc, argv);
  corvenna::InitNetwork();

  corvenna::CheckSettings settings;
  settings.pageRankHost = base;
  for (corvenna::FetchSettings* fetch : {&settings.page, &settings.pageRank}) {
    fetch->connectTimeout = 2s;
    fetch->idleTimeout = 500ms;
    fetch->totalTimeout = 3s;
    fetch->maxBodyBytes = 256 * 1024;
  }
  // The retries are part of the soak, their waits need not be.
  settings.retry = corvenna::RetrySettings{{50ms, 100ms}, 200ms};

  std::vector<std::string> urls;
  std::string list;
  for (int r = 1; r <= rows; ++r) {
    urls.push_back(base + "/row" + std::to_string(r) + ".html");
    list += urls.back() + "\r\n";
  }

  Failures failures;
  auto model = std::make_unique<corvenna::ResultsModel>();
  corvenna::test::FakePrompts prompts;
  prompts.answerWhenEmpty = true;
  auto controller = std::make_unique<corvenna::RunController>(*model, prompts);
  controller->SetSettings(settings);
  bool finished = false;
  QObject::connect(controller.get(), &corvenna::RunController::rowWritten, &app,
                   [] { rowsEnded.fetch_add(1); });
  QObject::connect(controller.get(), &corvenna::RunController::runFinished, &app, [&] {
    finished = true;
    app.quit();
  });
  QTimer::singleShot(std::chrono::seconds(limitSeconds), &app, [&] {
    std::printf("FAIL: the run did not end within %d s (%d of %d rows ended)\n", limitSeconds,
                rowsEnded.load(), rows);
    std::fflush(stdout);
    // Workers that hang cannot be waited for; leaving is the only way to report it.
    ::kill(child, SIGTERM);
    std::_Exit(1);
  });

  std::printf(
      "soak: %d rows against %s, a third failing (reset, 500, redirect loop, slow, endless)\n",
      rows, base.c_str());
  const int baselineThreads = ThreadCount();
  const std::size_t baselineRss = ResidentBytes();
  Sampler sampler(rows);
  const auto start = Clock::now();
  controller->Start(kTarget, list);
  app.exec();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  if (!finished) failures.Add("the event loop ended without the run's end");
  if (!prompts.asked.isEmpty())
    failures.Add("the run showed: " + prompts.asked.first().toStdString());
  if (rowsEnded.load() != rows) {
    failures.Add("rows written: " + std::to_string(rowsEnded.load()));
  }
  CheckRows(*model, urls, failures);

  controller.reset();
  sampler.Stop();
  // Joined threads leave /proc a moment later.
  int endThreads = ThreadCount();
  for (int i = 0; i < 100 && endThreads > baselineThreads; ++i) {
    std::this_thread::sleep_for(20ms);
    endThreads = ThreadCount();
  }
  const std::size_t endRss = ResidentBytes();
  const std::size_t peakRss = std::max(sampler.Peak(), endRss);
  const std::size_t settledRss = sampler.Settled() != 0 ? sampler.Settled() : baselineRss;

  if (endThreads != baselineThreads) {
    failures.Add("threads: " + std::to_string(baselineThreads) + " before the run, " +
                 std::to_string(endThreads) + " after it");
  }
  // Four pages at the size bound, curl's buffers and the table's cells fit in far less.
  constexpr std::size_t kPeakAllowance = 64u << 20;
  // From a tenth of the run to its end the level holds; growth past this is a leak.
  constexpr std::size_t kDriftAllowance = 16u << 20;
  if (!corvenna::test::kSanitized && peakRss > baselineRss + kPeakAllowance) {
    failures.Add("peak RSS grew by " + std::to_string(MiB(peakRss - baselineRss)) + " MiB");
  }
  if (!corvenna::test::kSanitized && endRss > settledRss + kDriftAllowance) {
    failures.Add("RSS drifted by " + std::to_string(MiB(endRss - settledRss)) +
                 " MiB after the first tenth of the run");
  }

  int failing = 0;
  for (int r = 1; r <= rows; ++r) failing += Fails(r) ? 1 : 0;
  std::printf(
      "rows %d (%d failing on purpose), duration %.1f s, %.1f rows/s\n"
      "RSS baseline %.1f MiB, after a tenth %.1f MiB, peak %.1f MiB, end %.1f MiB\n"
      "threads baseline %d, peak %d (sampler included), end %d\n",
      rows, failing, seconds, rows / seconds, MiB(baselineRss), MiB(settledRss), MiB(peakRss),
      MiB(endRss), baselineThreads, sampler.PeakThreads(), endThreads);

  ::close(stopPipe[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (failures.count > 0) {
    std::printf("soak FAILED: %d problem(s)\n", failures.count);
    return 1;
  }
  std::printf("soak passed\n");
  return 0;
}
