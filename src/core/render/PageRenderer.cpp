#include "core/render/PageRenderer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "core/net/CurlHandle.h"
#include "core/render/BrowserLocation.h"
#include "core/render/BrowserProcess.h"
#include "core/render/DevToolsPipe.h"

namespace corvenna {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
using std::chrono::milliseconds;

// A page that asks for more windows than this is not one to wait for.
constexpr int kMostPopups = 20;
// How often a look checks whether it was cancelled.
constexpr milliseconds kCancelCheck{200};
// How often the DOM of a loaded page is read for the link before the settle time is out.
constexpr milliseconds kReadEvery{500};
// The DOM's last reading, past the settle time: a page whose scripts hold the browser longer is
// given up.
constexpr milliseconds kLastReadTime{3000};

// "5 s", "2.5 s".
std::string SecondsText(milliseconds time) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.count()) / 1000);
  return text;
}

std::vector<std::string> BrowserArguments(const RenderSettings& settings) {
  std::vector<std::string> arguments = {"--headless=new",
                                        "--remote-debugging-pipe",
                                        "--no-first-run",
                                        "--no-default-browser-check",
                                        "--disable-gpu",
                                        "--block-new-web-contents",
                                        "--disk-cache-size=1",
                                        "--disable-extensions",
                                        "--disable-sync",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-breakpad",
                                        "--mute-audio"};
  if (settings.withoutSandbox) arguments.emplace_back("--no-sandbox");
  return arguments;
}

struct LookFailed {
  std::string reason;
};

// One look over the DevTools pipe: commands and their answers, with the events met on the way.
class Look final {
 public:
  Look(BrowserProcess& browser, const std::atomic<bool>& cancel)
      : browser_(browser), pipe_(browser.CommandFd(), browser.AnswerFd()), cancel_(cancel) {}

  // The answer's result; throws LookFailed with `late` when the deadline passes first.
  Json Call(const std::string& method, Json params, const std::string& session,
            Clock::time_point deadline, const std::string& late) {
    const std::optional<int> id = pipe_.Send(method, std::move(params), session, deadline);
    if (!id) Fail(late);
    for (;;) {
      if (Clock::now() >= deadline) Fail(late);
      std::optional<Json> message = Pump(deadline);
      if (!message) continue;
      if (message->value("id", -1) != *id) continue;
      if (message->contains("error"))
        throw LookFailed{"the browser refused " + method + ": " +
                         message->at("error").value("message", std::string())};
      return message->value("result", Json::object());
    }
  }

  // The next message, taking in the events; nothing when none came before `until` or within a
  // moment.
  std::optional<Json> Pump(Clock::time_point until) {
    if (cancel_) throw LookFailed{"the run was cancelled"};
    std::optional<Json> message = pipe_.Next(std::min(until, Clock::now() + kCancelCheck));
    if (!message) {
      if (pipe_.Ended()) throw LookFailed{"the browser ended: " + browser_.EndReason()};
      return std::nullopt;
    }
    const std::string method = message->value("method", std::string());
    if (method == "Page.loadEventFired") loaded_ = true;
    if (method == "Page.windowOpen" && ++popups_ > kMostPopups)
      throw LookFailed{"the page kept opening windows"};
    if (method == "Inspector.targetCrashed" || method == "Target.targetCrashed")
      throw LookFailed{"the page crashed the browser"};
    return message;
  }

  bool Loaded() const { return loaded_; }

 private:
  [[noreturn]] void Fail(const std::string& late) {
    if (pipe_.Ended()) throw LookFailed{"the browser ended: " + browser_.EndReason()};
    throw LookFailed{late};
  }

  BrowserProcess& browser_;
  DevToolsPipe pipe_;
  const std::atomic<bool>& cancel_;
  bool loaded_ = false;
  int popups_ = 0;
};

std::string ReadDom(Look& look, const std::string& session, Clock::time_point deadline,
                    const std::string& late) {
  const Json result = look.Call(
      "Runtime.evaluate",
      {{"expression", "document.documentElement ? document.documentElement.outerHTML : ''"},
       {"returnByValue", true}},
      session, deadline, late);
  const Json& value = result.value("result", Json::object());
  if (result.contains("exceptionDetails") || !value.contains("value") ||
      !value.at("value").is_string())
    throw LookFailed{"the browser could not read the page"};
  return value.at("value").get<std::string>();
}

// The address without "user:password@": the browser must not be handed them.
std::string AddressWithoutCredentials(const std::string& address) {
  CurlUrl url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
    return address;
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return address;
  std::string bare(text);
  curl_free(text);
  return bare;
}

}  // namespace

RenderedPage RenderPage(const std::string& address, const RenderSettings& settings,
                        const std::atomic<bool>& cancel,
                        const std::function<bool(const std::string& html)>& holdsLink) {
  const std::string program = FindBrowser(settings.browser);
  if (program.empty()) return {std::nullopt, "no browser: " + std::string(kBrowserInstallHint)};
  try {
    BrowserProcess browser(program, BrowserArguments(settings));
    Look look(browser, cancel);
    const std::string noAnswer =
        "the browser did not answer within " + SecondsText(settings.startTime);
    const auto startBound = Clock::now() + settings.startTime;
    look.Call("Browser.setDownloadBehavior", {{"behavior", "deny"}}, {}, startBound, noAnswer);
    const Json target =
        look.Call("Target.createTarget", {{"url", "about:blank"}}, {}, startBound, noAnswer);
    const Json attached =
        look.Call("Target.attachToTarget",
                  {{"targetId", target.value("targetId", std::string())}, {"flatten", true}}, {},
                  startBound, noAnswer);
    const std::string session = attached.value("sessionId", std::string());
    look.Call("Network.setBlockedURLs", {{"urls", Json::array({"file:*"})}}, session, startBound,
              noAnswer);
    look.Call("Page.enable", Json::object(), session, startBound, noAnswer);

    const std::string unloaded =
        "the page did not finish loading within " + SecondsText(settings.settleTime);
    const auto settled = Clock::now() + settings.settleTime;
    const Json navigated = look.Call("Page.navigate", {{"url", AddressWithoutCredentials(address)}},
                                     session, settled, unloaded);
    if (const std::string error = navigated.value("errorText", std::string()); !error.empty())
      return {std::nullopt, "the browser could not load the page: " + error};
    const std::string busy = "the page's scripts kept the browser busy past " +
                             SecondsText(settings.settleTime + kLastReadTime);
    // The DOM is read now and then once the page has loaded, so a link its scripts add early
    // does not cost the whole settle time.
    auto nextRead = Clock::now();
    while (Clock::now() < settled) {
      if (look.Loaded() && Clock::now() >= nextRead) {
        std::string html = ReadDom(look, session, settled + kLastReadTime, busy);
        if (holdsLink(html)) return {std::move(html), {}};
        nextRead = Clock::now() + kReadEvery;
      }
      look.Pump(look.Loaded() ? std::min(settled, nextRead) : settled);
    }
    if (!look.Loaded()) return {std::nullopt, unloaded};
    return {ReadDom(look, session, settled + kLastReadTime, busy), {}};
  } catch (const LookFailed& failed) {
    return {std::nullopt, failed.reason};
  } catch (const std::exception& error) {
    return {std::nullopt, error.what()};
  }
}

}  // namespace corvenna
