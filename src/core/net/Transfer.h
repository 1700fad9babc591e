#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>

#include "core/net/CurlHandle.h"
#include "core/net/FetchSettings.h"
#include "core/net/PageFetcher.h"

namespace corvenna {

// What both downloads share: a fresh easy handle with the bounds of FetchSettings applied, and the
// state its callbacks keep for the request under way.
class Transfer final {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Transfer(const FetchSettings& settings);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* Handle() const { return easy_.get(); }
  const FetchSettings& Settings() const { return settings_; }

  // Sets the handle up for one request to `url`, bounded by the time left of the whole fetch;
  // false when no time is left. The caller then runs the request (curl_easy_perform, or a multi
  // handle).
  bool Prepare(const std::string& url);
  // Prepare, then curl_easy_perform. Returns curl's code.
  CURLcode Perform(const std::string& url);

  // With a byte budget: whether the last body bytes were refused (the transfer is paused), and
  // the bytes of the budget this transfer holds. TakeHeldBytes hands that count over: whoever
  // takes it gives it back to the budget.
  bool PausedForBudget() const { return pausedForBudget_; }
  void Resumed() { pausedForBudget_ = false; }
  // Lets this transfer's body past the budget, so that a run whose every transfer waits goes on.
  void LetPastBudget() { pastBudget_ = true; }
  std::size_t HeldBytes() const { return heldBytes_; }
  std::size_t TakeHeldBytes() {
    const std::size_t held = heldBytes_;
    heldBytes_ = 0;
    return held;
  }

  // Body of the last request, as far as the write callback kept it.
  std::string& Body() { return body_; }

  bool TooLarge() const { return tooLarge_; }
  // The body was kept up to the bound and the transfer stopped there (keepStartOfLargeBody).
  bool BodyCut() const { return bodyCut_; }
  bool Cancelled() const { return cancelled_; }
  // curl's own timer may fire a fraction of a millisecond before the deadline, hence the margin.
  bool OutOfTime() const { return Clock::now() + std::chrono::milliseconds{5} >= deadline_; }

  // Called for every header line; returns false to stop the transfer.
  using HeaderHook = bool (*)(Transfer& transfer, const char* line, std::size_t size, void* user);
  void SetHeaderHook(HeaderHook hook, void* user) {
    headerHook_ = hook;
    headerUser_ = user;
  }
  // Called with each piece of body instead of keeping it, for downloads too large to hold; returns
  // false to stop the transfer. The body bound does not apply then.
  using BodySink = bool (*)(const char* data, std::size_t size, void* user);
  void SetBodySink(BodySink sink, void* user) {
    bodySink_ = sink;
    bodyUser_ = user;
  }
  // Splits each piece of body into reads of this size and keeps each read only up to its first
  // zero byte; 0 keeps everything.
  void SetZeroCutPiece(std::size_t piece) { zeroCutPiece_ = piece; }

  // A message naming why the last request failed, and the kind of failure.
  std::string Describe(CURLcode code) const;
  FetchFailure FailureOf(CURLcode code) const;

 private:
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  const FetchSettings settings_;
  CurlEasy easy_;
  Clock::time_point deadline_;
  Clock::time_point lastByte_;
  std::string body_;
  std::size_t received_ = 0;
  bool tooLarge_ = false;
  bool bodyCut_ = false;
  bool cancelled_ = false;
  bool idle_ = false;
  HeaderHook headerHook_ = nullptr;
  void* headerUser_ = nullptr;
  BodySink bodySink_ = nullptr;
  void* bodyUser_ = nullptr;
  std::size_t zeroCutPiece_ = 0;
  bool pausedForBudget_ = false;
  bool pastBudget_ = false;
  std::size_t heldBytes_ = 0;
  CurlSlist connectTo_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace corvenna
