#pragma once

#include <QString>

#include "core/check/CheckSettings.h"

namespace corvenna {

class RunController;

// What the window lets a user change about its runs, kept between sessions. The defaults are the
// program's own behaviour, so a user who never opens Settings… sees no difference.
struct RunPreferences {
  static constexpr int kMaxPagesAtOnce = 1000;
  static constexpr int kMaxSeconds = 3600;

  int pagesAtOnce = 4;
  // Requests to one host at once; 0 gives as many as pages at once.
  int perHost = 0;
  // A page's no-data bound; 30 s is the download's own.
  int timeoutSeconds = 30;
  // The wait before a page that dropped its link is fetched again to confirm the loss.
  int lostDelaySeconds = 5;
  // Runs read and write the link history, as corvenna-check does without --no-history.
  bool keepHistory = true;
  // How a link must match Your URL to count, as corvenna-check's --match.
  LinkMatch linkMatch = LinkMatch::Prefix;
  // A page with scripts and no link is looked at again in headless Chromium (corvenna-check
  // --render); only when the browser can run (see BrowserUnavailable).
  bool renderPages = false;

  bool operator==(const RunPreferences&) const = default;
};

// Read from the user's settings; values out of range are brought back into it.
RunPreferences LoadRunPreferences();
void SaveRunPreferences(const RunPreferences& preferences);

// Why the window cannot look at pages with a browser, for the Settings checkbox's hint; empty
// when it can. As root, Chromium's sandbox cannot run, and the window does not turn it off.
QString BrowserUnavailable();

// Gives the controller the preferences for its next run, keeping its other settings.
void ApplyRunPreferences(const RunPreferences& preferences, RunController& controller);

}  // namespace corvenna
