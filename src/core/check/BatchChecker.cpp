#include "core/check/BatchChecker.h"

#include <curl/curl.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <unordered_map>

#include "core/check/HostRobots.h"
#include "core/check/RenderedCheck.h"
#include "core/net/ByteBudget.h"
#include "core/net/CurlHandle.h"
#include "core/net/NetworkInit.h"
#include "core/net/PageFetcher.h"
#include "core/net/TextFetcher.h"
#include "core/net/Transfer.h"
#include "core/net/TransferEvents.h"
#include "core/pagerank/PageRank.h"

namespace corvenna {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What Stop and Abort, called from other threads, reach.
struct BatchChecker::Shared {
  std::atomic<bool> stop{false};
  std::atomic<bool> cancel{false};
  std::mutex mutex;
  TransferEvents* events = nullptr;  // the running batch's, to wake it
  std::deque<RowJob> submitted;      // rows not yet taken by the run
  bool closed = false;               // no more rows will be submitted
  Figures figures;

  void WakeUp() {
    const std::lock_guard lock(mutex);
    WakeUpLocked();
  }
  void WakeUpLocked() {
    if (events != nullptr) events->WakeUp();
  }
};

namespace {

struct CurlMultiCleanup {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// The host part of an address, lower case; empty when it has none that can be read.
std::string HostOf(const std::string& address) {
  CurlUrl url(curl_url());
  if (!url) return {};
  std::string text(address);
  std::replace(text.begin(), text.end(), '\\', '/');
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return {};
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return {};
  std::string lower(host);
  curl_free(host);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The cores this process may run on: a machine's others, kept from it by its affinity or its
// container, would only add threads that wait for one another.
int UsableCores() {
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1, CPU_COUNT(&cores));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Pages are analysed, and looked at in browsers, off the thread that drives the downloads.
class AnalysisPool final {
 public:
  explicit AnalysisPool(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~AnalysisPool() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  void Post(std::function<void()> task) {
    {
      const std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

struct Host;

struct Row {
  RowJob job;
  Host* host = nullptr;  // the host of the row's own address
  bool begun = false;
  bool waitingForRank = false;  // in the line of PageRank queries not yet started
  Clock::time_point started;
  Clock::time_point deadline;
  int attempts = 0;
  // The downloads the first look took, when a loss is being confirmed by a second one.
  int attemptsBeforeConfirming = 0;
  std::unique_ptr<PageFetch> fetch;  // the page download under way or waiting for its host
  Host* slot = nullptr;              // the host whose room the download under way takes
  // Held apart, as a verdict is large and every row of a run waits here from the start.
  std::unique_ptr<PageVerdict> lastFailure;  // while a retry waits
  std::unique_ptr<PageVerdict> verdict;
  std::unique_ptr<TextFetch> rank;
  std::optional<std::string> pageRank;
  Host* robotsOf = nullptr;  // the row downloads this host's robots.txt, not a page

  // Every look downloads at least once.
  bool Confirming() const { return attemptsBeforeConfirming > 0; }
};

// Downloads waiting for their host's room, and whether the host is in this line's turns (it has
// such downloads and room).
struct Line {
  std::deque<Row*> rows;
  bool inTurn = false;
};

struct Host {
  // Rows already begun (a redirect's next request, a retry, a second look) go before new ones.
  Line begun;
  Line fresh;
  int active = 0;
  Clock::time_point pausedUntil;
  // An address without a host fails at once; it takes no host's room.
  bool unlimited = false;
  HostRobots robots;  // new rows wait while it is under way
};

// A verdict reached on an analysis thread, on its way back; with the page's answer (its body
// dropped) when the page is to be looked at again in a browser.
struct Analysed {
  Row* row;
  PageVerdict verdict;
  std::size_t heldBytes;
  std::shared_ptr<const FetchedPage> toRender;
};

// A page waiting for a browser, or the verdict a browser's look gave, on its way back.
struct RenderJob {
  Row* row;
  PageVerdict verdict;
  std::shared_ptr<const FetchedPage> page;
};

template <typename T>
struct Due {
  Clock::time_point when;
  T what;
  bool operator>(const Due& other) const { return when > other.when; }
};
template <typename T>
using DueQueue = std::priority_queue<Due<T>, std::vector<Due<T>>, std::greater<>>;

// One batch run: everything here is touched on the running thread only, but the queue of analysed
// pages, which the analysis threads fill.
class BatchRun final {
 public:
  BatchRun(const BatchSettings& settings, BatchChecker::Shared& shared,
           const BatchChecker::RowDone& onRow)
      : settings_(settings),
        shared_(shared),
        onRow_(onRow),
        budget_(settings.memoryBudget),
        pool_(settings.analysisThreads > 0 ? settings.analysisThreads : UsableCores()),
        renderPool_(settings.render.enabled ? MostRenders() : 0) {
    InitNetwork();
    multi_.reset(curl_multi_init());
    if (multi_) events_.emplace(multi_.get());
    pageSettings_ = settings.check.page;
    pageSettings_.cancel = &shared.cancel;
    pageSettings_.budget = &budget_;
    rankSettings_ = settings.check.pageRank;
    rankSettings_.cancel = &shared.cancel;
  }

  void Run() {
    if (!events_ || !events_->IsOpen()) return;
    {
      const std::lock_guard lock(shared_.mutex);
      shared_.events = &*events_;
    }
    for (;;) {
      const bool closed = TakeSubmitted();
      const auto now = Clock::now();
      if (shared_.cancel) {
        DropWaiting();
        AbandonRunning();
      }
      WakeDue(now);
      StartDownloads(now);
      StartRankQueries();
      TakeAnalysed();
      TakeRendered();
      StartRenders(now);
      ResumePaused();
      if (left_ == 0 && (closed || shared_.stop)) break;
      // What is ready to start (a redirect's next request, a new row's turn) does not wait.
      const bool ready = ((!begunTurns_.empty() || (!freshTurns_.empty() && MayBeginRow())) &&
                          downloads_ < settings_.jobs && !shared_.cancel) ||
                         (!rankWaiting_.empty() && ranks_ < MostRankQueries()) || RenderReady(now);
      events_->WaitAndAct(ready ? milliseconds(0) : LongestWait());
      TakeFinishedTransfers();
      TakeAnalysed();
      TakeRendered();
      figures_.peakHeldBytes = std::max(figures_.peakHeldBytes, budget_.Held());
    }
    {
      const std::lock_guard lock(shared_.mutex);
      shared_.events = nullptr;
      shared_.figures = figures_;
    }
  }

 private:
  // Takes the rows submitted since the last look; true when no more will come.
  bool TakeSubmitted() {
    std::deque<RowJob> jobs;
    bool closed = false;
    {
      const std::lock_guard lock(shared_.mutex);
      jobs.swap(shared_.submitted);
      closed = shared_.closed;
    }
    for (RowJob& job : jobs) {
      Row& row = rows_.emplace_back();
      row.job = std::move(job);
      row.host = &HostNamed(HostOf(row.job.backlinkUrl));
      AskRobots(*row.host, row.job.backlinkUrl);
      Queue(row, *row.host);
      ++left_;
    }
    return closed;
  }

  Host& HostNamed(const std::string& name) {
    auto [it, added] = hosts_.try_emplace(name);
    if (added) it->second.unlimited = name.empty();
    return it->second;
  }

  bool HasRoom(const Host& host, Clock::time_point now) const {
    return host.unlimited || (host.active < settings_.perHost && now >= host.pausedUntil);
  }

  // A row is open from its first request to its end, but while it waits for a retry. Of the open
  // rows, `jobs` may be downloading their page and as many more waiting for their PageRank, and no
  // new row begins beyond that: so the pages a killed run asked for and did not finish are at most
  // twice `jobs`, however far the PageRank answers lag behind. After Stop the new rows are dropped.
  int MostOpenRows() const { return 2 * settings_.jobs; }
  bool MayBeginRow() const { return open_ < MostOpenRows() || shared_.stop; }
  // Until the toolbar service has given a rank, no more queries go out than it takes to give it
  // up: a dead service then costs those few, not a burst of lookups that can swamp the resolver
  // and hold the run while their threads are cleaned up.
  int MostRankQueries() const {
    if (toolbarAnswered_) return MostOpenRows();
    return std::max(1, settings_.toolbarFailuresToGiveUp - toolbarFailures_);
  }

  // Puts a host with downloads in a line and room in that line's turns.
  void OfferTurn(Host& host, Clock::time_point now) {
    OfferTurn(host, &Host::begun, begunTurns_, now);
    OfferTurn(host, &Host::fresh, freshTurns_, now);
  }
  void OfferTurn(Host& host, Line Host::*line, std::deque<Host*>& turns, Clock::time_point now) {
    Line& waiting = host.*line;
    if (waiting.inTurn || waiting.rows.empty() || !HasRoom(host, now) || Held(host, line)) return;
    waiting.inTurn = true;
    turns.push_back(&host);
  }

  // A download waits for its host, in the line of begun rows or of new ones.
  void Queue(Row& row, Host& host) {
    (row.begun ? host.begun : host.fresh).rows.push_back(&row);
    OfferTurn(host, Clock::now());
  }

  // The next download of a line whose host has room, hosts taking turns.
  Row* TakeTurn(Line Host::*line, std::deque<Host*>& turns, Clock::time_point now) {
    while (!turns.empty()) {
      Host& host = *turns.front();
      turns.pop_front();
      Line& waiting = host.*line;
      waiting.inTurn = false;
      if (waiting.rows.empty() || !HasRoom(host, now) || Held(host, line)) continue;
      Row* row = waiting.rows.front();
      waiting.rows.pop_front();
      OfferTurn(host, line, turns, now);
      return row;
    }
    return nullptr;
  }

  // The next download: a begun row's, else a new row's while one may begin.
  Row* NextDownload(Clock::time_point now) {
    if (Row* row = TakeTurn(&Host::begun, begunTurns_, now)) return row;
    while (MayBeginRow()) {
      Row* row = TakeTurn(&Host::fresh, freshTurns_, now);
      if (row == nullptr || !shared_.stop) return row;
      --left_;  // after Stop no row begins; the started ones go on
    }
    return nullptr;
  }

  void StartDownloads(Clock::time_point now) {
    while (downloads_ < settings_.jobs && !shared_.cancel) {
      Row* row = NextDownload(now);
      if (row == nullptr) return;
      if (!row->begun) {
        row->begun = true;
        ++open_;
        row->started = now;
        row->deadline = now + pageSettings_.totalTimeout;
        row->waitingForRank = true;
        rankWaiting_.push_back(row);
      }
      if (!row->fetch && !BeginAttempt(*row, now)) continue;
      Host& host = HostNamed(HostOf(row->fetch->Address()));
      // A redirect to another host waits for that host's room.
      if (!HasRoom(host, now)) {
        Queue(*row, host);
        continue;
      }
      row->slot = &host;
      ++host.active;
      ++downloads_;
      figures_.peakDownloads = std::max(figures_.peakDownloads, downloads_);
      // The multi handle keeps finished connections for reuse: a host's requests at once stay
      // within its room, and its pages do not each pay for a new connection and handshake.
      curl_easy_setopt(row->fetch->Handle(), CURLOPT_PRIVATE, row);
      curl_multi_add_handle(multi_.get(), row->fetch->Handle());
      active_.push_back(row);
    }
  }

  // A new download of the row's page; false when it ended before any request.
  bool BeginAttempt(Row& row, Clock::time_point now) {
    ++row.attempts;
    FetchSettings bounded = pageSettings_;
    bounded.totalTimeout = std::chrono::duration_cast<milliseconds>(row.deadline - now);
    try {
      row.fetch = std::make_unique<PageFetch>(row.job.backlinkUrl, bounded);
    } catch (const FetchError& error) {
      PageDone(row, VerdictOnFailure(error, row.job.targetUrl));
      return false;
    }
    if (row.fetch->PrepareRequest()) return true;
    DownloadEnded(row);
    return false;
  }

  std::string ImportedRank(const Row& row) const {
    return ImportedPageRank(row.job.backlinkUrl, settings_.check.rankStore.get());
  }

  void StartRankQueries() {
    while (ranks_ < MostRankQueries() && !rankWaiting_.empty()) {
      Row* row = rankWaiting_.front();
      rankWaiting_.pop_front();
      row->waitingForRank = false;
      if (shared_.cancel) {
        SetPageRank(*row, "0");
        continue;
      }
      const auto noAnswer = [&] { SetPageRank(*row, ImportedRank(*row)); };
      if (figures_.toolbarGivenUp) {
        noAnswer();
        continue;
      }
      try {
        row->rank = std::make_unique<TextFetch>(
            PageRankQueryAddress(row->job.backlinkUrl, settings_.check.pageRankHost),
            rankSettings_);
      } catch (const std::exception&) {
        noAnswer();
        continue;
      }
      if (!row->rank->Prepare()) {
        row->rank.reset();
        noAnswer();
        continue;
      }
      curl_easy_setopt(row->rank->Handle(), CURLOPT_PRIVATE, row);
      curl_multi_add_handle(multi_.get(), row->rank->Handle());
      ++ranks_;
      ranking_.push_back(row);
    }
  }

  // A toolbar answer came back: a rank, or a failure that counts towards giving the service up.
  void RankAnswered(Row& row, const std::string& answer) {
    if (std::optional<std::string> rank = ToolbarRankIn(answer)) {
      toolbarFailures_ = 0;
      toolbarAnswered_ = true;
      SetPageRank(row, std::move(*rank));
      return;
    }
    SetPageRank(row, ImportedRank(row));
    if (++toolbarFailures_ >= settings_.toolbarFailuresToGiveUp && !figures_.toolbarGivenUp) {
      // The service is gone for this run: the rows still asking it take the imported ranks now.
      figures_.toolbarGivenUp = true;
      const std::vector<Row*> asking = ranking_;
      for (Row* other : asking) StopAskingToolbar(*other);
    }
  }

  // The row's PageRank comes from the imported ranks, whatever its toolbar query would say.
  void StopAskingToolbar(Row& row) {
    if (row.pageRank) return;
    if (row.rank) {
      curl_multi_remove_handle(multi_.get(), row.rank->Handle());
      row.rank.reset();
      --ranks_;
      std::erase(ranking_, &row);
    } else if (row.waitingForRank) {
      row.waitingForRank = false;
      std::erase(rankWaiting_, &row);
    } else {
      return;
    }
    SetPageRank(row, ImportedRank(row));
  }

  void TakeFinishedTransfers() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* handle = message->easy_handle;
      const CURLcode code = message->data.result;
      char* data = nullptr;
      curl_easy_getinfo(handle, CURLINFO_PRIVATE, &data);
      Row& row = *reinterpret_cast<Row*>(data);
      curl_multi_remove_handle(multi_.get(), handle);
      if (row.rank && handle == row.rank->Handle()) {
        --ranks_;
        std::erase(ranking_, &row);
        const std::string answer = row.rank->TakeText();
        row.rank.reset();
        RankAnswered(row, answer);
        continue;
      }
      --downloads_;
      Host& slot = *row.slot;
      --slot.active;
      row.slot = nullptr;
      std::erase(active_, &row);
      OfferTurn(slot, Clock::now());
      if (row.fetch->RequestDone(code)) {
        DownloadEnded(row);
      } else {
        // A redirect: the next request waits for its host's room, ahead of new rows.
        Queue(row, HostNamed(HostOf(row.fetch->Address())));
      }
    }
  }

  // New rows of a host wait for its robots.txt.
  static bool Held(const Host& host, Line Host::*line) {
    return line == &Host::fresh && host.robots.Pending();
  }

  // The host's robots.txt is downloaded as a begun row of its own: ahead of the host's pages and
  // within its room.
  void AskRobots(Host& host, const std::string& pageUrl) {
    if (!settings_.robotsTxt || host.unlimited || !host.robots.Unasked()) return;
    std::unique_ptr<PageFetch> fetch = host.robots.Begin(pageUrl, pageSettings_);
    if (!fetch) return;
    Row& row = rows_.emplace_back();
    row.robotsOf = row.host = &host;
    row.begun = true;
    row.started = Clock::now();
    row.deadline = row.started + pageSettings_.totalTimeout;
    row.fetch = std::move(fetch);
    Queue(row, host);
  }

  // The robots.txt download ended, or was given up (no fetch): the host's new rows go on.
  void RobotsEnded(Row& row) {
    row.robotsOf->robots.Ended(row.fetch.get());
    row.fetch.reset();
    OfferTurn(*row.robotsOf, Clock::now());
  }

  void DownloadEnded(Row& row) {
    if (row.robotsOf != nullptr) return RobotsEnded(row);
    std::unique_ptr<PageFetch> fetch = std::move(row.fetch);
    if (fetch->Succeeded()) {
      const std::size_t held = fetch->TransferOf().TakeHeldBytes();
      auto page = std::make_shared<FetchedPage>(fetch->TakePage());
      fetch.reset();
      ++analysing_;
      Row* target = &row;
      pool_.Post([this, target, page, held] {
        NormaliseBody(*page);
        PageVerdict verdict =
            VerdictOnPage(*page, target->job.targetUrl, settings_.check.linkMatch);
        const bool render = settings_.render.enabled && WantsRendering(*page, verdict);
        page->body = std::string();
        {
          const std::lock_guard lock(analysedMutex_);
          analysed_.push_back({target, std::move(verdict), held, render ? page : nullptr});
        }
        shared_.WakeUp();
      });
      return;
    }
    const FetchError& error = fetch->Error();
    PageVerdict verdict = VerdictOnFailure(error, row.job.targetUrl);
    const auto wait =
        RetryWait(error, static_cast<std::size_t>(row.attempts - row.attemptsBeforeConfirming - 1),
                  settings_.check.retry);
    const auto now = Clock::now();
    // A retry that could not finish within the page's bound is not started.
    if (wait && !shared_.cancel && now + *wait < row.deadline) {
      if (AsksHostToWait(error)) {
        row.host->pausedUntil = std::max(row.host->pausedUntil, now + *wait);
        pauseEnds_.push({row.host->pausedUntil, row.host});
      }
      row.lastFailure = std::make_unique<PageVerdict>(std::move(verdict));
      WaitUntil(row, now + *wait);
      return;
    }
    PageDone(row, std::move(verdict));
  }

  void TakeAnalysed() {
    std::vector<Analysed> ready;
    {
      const std::lock_guard lock(analysedMutex_);
      ready.swap(analysed_);
    }
    for (Analysed& done : ready) {
      budget_.Give(done.heldBytes);
      --analysing_;
      if (done.toRender) {
        renderWaiting_.push_back({done.row, std::move(done.verdict), std::move(done.toRender)});
        continue;
      }
      PageDone(*done.row, std::move(done.verdict));
    }
  }

  int MostRenders() const { return std::min(kMostBrowsers, std::max(1, settings_.jobs)); }

  // The first waiting page whose host has room for one more request.
  std::deque<RenderJob>::iterator NextRender(Clock::time_point now) {
    return std::find_if(renderWaiting_.begin(), renderWaiting_.end(),
                        [&](const RenderJob& job) { return HasRoom(*job.row->host, now); });
  }

  bool RenderReady(Clock::time_point now) {
    if (renderWaiting_.empty()) return false;
    if (shared_.stop) return true;
    return renders_ < MostRenders() && NextRender(now) != renderWaiting_.end();
  }

  // Browsers start for waiting pages while there is room, each counting as a request to its host.
  // After Stop none starts: the waiting rows keep their first verdict.
  void StartRenders(Clock::time_point now) {
    if (shared_.stop) {
      std::deque<RenderJob> waiting = std::move(renderWaiting_);
      renderWaiting_.clear();
      for (RenderJob& job : waiting) {
        job.verdict.outcome.renderFailed = "the run stopped before the browser looked";
        PageDone(*job.row, std::move(job.verdict));
      }
      return;
    }
    while (renders_ < MostRenders()) {
      const auto next = NextRender(now);
      if (next == renderWaiting_.end()) return;
      RenderJob job = std::move(*next);
      renderWaiting_.erase(next);
      ++job.row->host->active;
      ++renders_;
      renderPool_.Post([this, job = std::move(job)]() mutable {
        const LinkMatch match = settings_.check.linkMatch;
        RenderedPage rendered = RenderPage(
            job.page->finalUrl, settings_.render, shared_.cancel,
            [&](const std::string& html) { return RenderedHoldsLink(html, job.verdict, match); });
        job.verdict =
            VerdictAfterRendering(std::move(job.verdict), *job.page, std::move(rendered), match);
        {
          const std::lock_guard lock(analysedMutex_);
          rendered_.push_back(std::move(job));
        }
        shared_.WakeUp();
      });
    }
  }

  void TakeRendered() {
    std::vector<RenderJob> ready;
    {
      const std::lock_guard lock(analysedMutex_);
      ready.swap(rendered_);
    }
    for (RenderJob& done : ready) {
      --renders_;
      Host& host = *done.row->host;
      --host.active;
      OfferTurn(host, Clock::now());
      PageDone(*done.row, std::move(done.verdict));
    }
  }

  // A begun row waits for a retry or a second look; meanwhile it is not open.
  void WaitUntil(Row& row, Clock::time_point when) {
    retries_.push({when, &row});
    --open_;
  }
  Row& TakeWaiting() {
    Row& row = *retries_.top().what;
    retries_.pop();
    ++open_;
    return row;
  }

  void WakeDue(Clock::time_point now) {
    while (!retries_.empty() && retries_.top().when <= now) {
      Row& row = TakeWaiting();
      row.lastFailure.reset();
      Queue(row, *row.host);
    }
    while (!pauseEnds_.empty() && pauseEnds_.top().when <= now) {
      Host& host = *pauseEnds_.top().what;
      pauseEnds_.pop();
      OfferTurn(host, now);
    }
    while (!rankGraceEnds_.empty() && rankGraceEnds_.top().when <= now) {
      Row& row = *rankGraceEnds_.top().what;
      rankGraceEnds_.pop();
      if (row.verdict) StopAskingToolbar(row);
    }
  }

  // After Abort: rows waiting for a retry or for their host's room end unchecked, rows not yet
  // begun are dropped.
  void DropWaiting() {
    while (!retries_.empty()) {
      Row& row = TakeWaiting();
      PageVerdict verdict = row.lastFailure ? std::move(*row.lastFailure) : PageVerdict{};
      row.lastFailure.reset();
      PageDone(row, std::move(verdict));
    }
    for (auto& [name, host] : hosts_) {
      left_ -= static_cast<int>(host.fresh.rows.size());
      host.fresh.rows.clear();
      for (Row* row : host.begun.rows) {
        row->fetch.reset();
        PageVerdict verdict;
        verdict.targetUrl = row->job.targetUrl;
        PageDone(*row, std::move(verdict));
      }
      host.begun.rows.clear();
    }
  }

  // After Abort: downloads and toolbar queries under way are taken off at once, rather than at
  // their next callback, which a silent server may not give for a long time; their rows end
  // unchecked.
  void AbandonRunning() {
    const std::vector<Row*> running = std::move(active_);
    active_.clear();
    for (Row* row : running) {
      curl_multi_remove_handle(multi_.get(), row->fetch->Handle());
      --downloads_;
      --row->slot->active;
      row->slot = nullptr;
      row->fetch.reset();
      PageVerdict verdict;
      verdict.targetUrl = row->job.targetUrl;
      PageDone(*row, std::move(verdict));
    }
    const std::vector<Row*> asking = std::move(ranking_);
    ranking_.clear();
    for (Row* row : asking) {
      curl_multi_remove_handle(multi_.get(), row->rank->Handle());
      row->rank.reset();
      --ranks_;
      SetPageRank(*row, "0");
    }
  }

  void PageDone(Row& row, PageVerdict verdict) {
    if (row.robotsOf != nullptr) return RobotsEnded(row);
    row.host->robots.Judge(row.job.backlinkUrl, verdict.outcome);
    if (!row.Confirming() &&
        LossToConfirm(row.job.previous, row.job.backlinkUrl, verdict.outcome.kind)) {
      if (!shared_.cancel) {
        ConfirmLater(row);
        return;
      }
      // Cancelled before the loss was confirmed: the row keeps its cells.
      verdict.outcome.kind = Outcome::NotChecked;
    }
    if (shared_.cancel && !PageWasRead(verdict.outcome.kind))
      verdict.outcome.kind = Outcome::NotChecked;
    StampOutcome(verdict.outcome, row.attempts, row.started);
    row.verdict = std::make_unique<PageVerdict>(std::move(verdict));
    if (!row.pageRank) {
      // The page is done; its PageRank gets as long again, and at least the grace.
      const auto now = Clock::now();
      const auto took = std::chrono::duration_cast<milliseconds>(now - row.started);
      rankGraceEnds_.push({now + std::max(took, settings_.rankGrace), &row});
    }
    MaybeEmit(row);
  }

  // The page is fetched once more after the confirmation delay, as a row begun: it goes ahead of
  // new rows and is not dropped by Stop. Its downloads get a bound of their own.
  void ConfirmLater(Row& row) {
    row.attemptsBeforeConfirming = row.attempts;
    const auto due = Clock::now() + settings_.check.confirmDelay;
    row.deadline = due + pageSettings_.totalTimeout;
    WaitUntil(row, due);
  }

  void SetPageRank(Row& row, std::string rank) {
    row.pageRank = std::move(rank);
    MaybeEmit(row);
  }

  void MaybeEmit(Row& row) {
    if (!row.verdict || !row.pageRank) return;
    RowResult result = ResultOfRow(row.job.row, std::move(*row.pageRank), std::move(*row.verdict));
    result.previous = std::move(row.job.previous);
    onRow_(std::move(result));
    row.verdict.reset();
    row.pageRank.reset();
    --left_;
    --open_;
  }

  // Paused downloads go on once the budget has room; when every download waits and nothing is
  // being analysed, the one holding most goes on past the budget, so the run never stands still.
  void ResumePaused() {
    std::vector<Row*> paused;
    for (Row* row : active_)
      if (row->fetch->TransferOf().PausedForBudget()) paused.push_back(row);
    if (paused.empty()) return;
    for (Row* row : paused)
      if (budget_.Held() < budget_.Limit()) Resume(*row);
    if (paused.size() == active_.size() && analysing_ == 0 &&
        std::all_of(paused.begin(), paused.end(),
                    [](Row* row) { return row->fetch->TransferOf().PausedForBudget(); })) {
      Row* largest = *std::max_element(paused.begin(), paused.end(), [](Row* a, Row* b) {
        return a->fetch->TransferOf().HeldBytes() < b->fetch->TransferOf().HeldBytes();
      });
      largest->fetch->TransferOf().LetPastBudget();
      Resume(*largest);
    }
  }

  void Resume(Row& row) {
    row.fetch->TransferOf().Resumed();
    curl_easy_pause(row.fetch->Handle(), CURLPAUSE_CONT);
  }

  // Until the next retry or host pause ends; at most a second. The transfers' own events and
  // deadlines, and wake-ups, end a wait sooner.
  milliseconds LongestWait() const {
    milliseconds wait(1000);
    const auto now = Clock::now();
    const auto until = [&](Clock::time_point when) {
      return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(when - now));
    };
    if (!retries_.empty()) wait = std::min(wait, until(retries_.top().when));
    if (!pauseEnds_.empty()) wait = std::min(wait, until(pauseEnds_.top().when));
    if (!rankGraceEnds_.empty()) wait = std::min(wait, until(rankGraceEnds_.top().when));
    return wait;
  }

  const BatchSettings& settings_;
  BatchChecker::Shared& shared_;
  const BatchChecker::RowDone& onRow_;
  ByteBudget budget_;
  FetchSettings pageSettings_;
  FetchSettings rankSettings_;
  std::unique_ptr<CURLM, CurlMultiCleanup> multi_;
  // Gone before the multi handle, it first tells curl to stop calling it.
  std::optional<TransferEvents> events_;
  // Every row of the run; a deque keeps each in its place as more are submitted.
  std::deque<Row> rows_;
  std::unordered_map<std::string, Host> hosts_;
  std::deque<Host*> begunTurns_;
  std::deque<Host*> freshTurns_;
  std::deque<Row*> rankWaiting_;
  std::vector<Row*> ranking_;  // rows whose toolbar query is under way
  std::vector<Row*> active_;
  DueQueue<Row*> retries_;
  DueQueue<Host*> pauseEnds_;
  DueQueue<Row*> rankGraceEnds_;
  int toolbarFailures_ = 0;       // toolbar queries in a row that gave no rank
  bool toolbarAnswered_ = false;  // the toolbar service has given a rank in this run
  std::mutex analysedMutex_;
  std::vector<Analysed> analysed_;
  std::vector<RenderJob> rendered_;  // under analysedMutex_, filled by the browsers' threads
  std::deque<RenderJob> renderWaiting_;
  int renders_ = 0;  // browsers looking at pages
  int left_ = 0;
  int open_ = 0;  // rows begun and not ended, but those waiting for a retry (see MayBeginRow)
  int downloads_ = 0;
  int ranks_ = 0;
  int analysing_ = 0;
  BatchChecker::Figures figures_;
  // Last: their threads may post into the members above until they are gone.
  AnalysisPool pool_;
  AnalysisPool renderPool_;
};

}  // namespace

BatchChecker::BatchChecker(BatchSettings settings)
    : settings_(std::move(settings)), shared_(std::make_unique<Shared>()) {}

BatchChecker::~BatchChecker() = default;

void BatchChecker::Run(const RowDone& onRow) {
  BatchRun run(settings_, *shared_, onRow);
  run.Run();
}

void BatchChecker::Run(std::vector<RowJob> jobs, const RowDone& onRow) {
  Submit(std::move(jobs));
  Close();
  Run(onRow);
}

void BatchChecker::Submit(RowJob job) {
  const std::lock_guard lock(shared_->mutex);
  shared_->submitted.push_back(std::move(job));
  shared_->WakeUpLocked();
}

void BatchChecker::Submit(std::vector<RowJob> jobs) {
  const std::lock_guard lock(shared_->mutex);
  for (RowJob& job : jobs) shared_->submitted.push_back(std::move(job));
  shared_->WakeUpLocked();
}

void BatchChecker::Close() {
  const std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
  shared_->WakeUpLocked();
}

void BatchChecker::Stop() {
  shared_->stop = true;
  shared_->WakeUp();
}

void BatchChecker::Abort() {
  shared_->stop = true;
  shared_->cancel = true;
  shared_->WakeUp();
}

BatchChecker::Figures BatchChecker::LastFigures() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->figures;
}

}  // namespace corvenna
