#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace corvenna {

// How a page without the link is looked at again in a browser, with its scripts on.
struct RenderSettings {
  bool enabled = false;
  // The browser program: a path, or a name looked up on PATH.
  std::string browser = "chromium";
  // How long the page's scripts get, from the navigation on, before its DOM is read.
  std::chrono::milliseconds settleTime{std::chrono::seconds{5}};
  // The browser's own sandbox cannot run as root; only then is it turned off, and only when asked.
  bool withoutSandbox = false;
  // The time the browser gets to start and answer, before the page's settle time begins: a
  // loaded machine can take more than ten seconds to start Chromium.
  std::chrono::milliseconds startTime{std::chrono::seconds{20}};
};

// At most this many browsers run at once, however many pages are downloaded at once: each one
// takes hundreds of megabytes.
constexpr int kMostBrowsers = 2;

// What the browser saw: the page's DOM once its scripts ran, or why there is none ("the page did
// not finish loading within 5 s").
struct RenderedPage {
  std::optional<std::string> html;
  std::string failure;
};

// Loads `address` in a fresh headless browser and returns its serialised DOM once the settle time
// has passed, or sooner once `holdsLink` says the DOM holds what is looked for. The address goes
// to the browser over its DevTools pipe, never on its command line; the browser may not download
// files, open windows or read file: addresses, and it is killed, with its profile removed, before
// this returns. `cancel` ends the look at once.
RenderedPage RenderPage(const std::string& address, const RenderSettings& settings,
                        const std::atomic<bool>& cancel,
                        const std::function<bool(const std::string& html)>& holdsLink);

}  // namespace corvenna
