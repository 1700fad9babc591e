/*
 * Keeps the user's run choices in QSettings and hands them to a RunController. Loading reads each
 * key separately, so one bad entry costs only its own default, and numbers are clamped on the way
 * in. Saving writes the same keys back. Applying pushes the choices through the controller's
 * setters, which a run reads as it starts, so it belongs between runs.
 */
#include "engine/RunPreferences.h"

#include <QSettings>
#include <algorithm>

#include "core/render/BrowserLocation.h"
#include "engine/RunController.h"

namespace corvenna {
namespace {

constexpr const char* kPagesAtOnce = "run/pagesAtOnce";
constexpr const char* kPerHost = "run/requestsPerHost";
constexpr const char* kTimeout = "run/timeoutSeconds";
constexpr const char* kLostDelay = "run/lostDelaySeconds";
constexpr const char* kKeepHistory = "run/keepHistory";
constexpr const char* kLinkMatch = "run/linkMatch";
constexpr const char* kRenderPages = "run/renderPages";

// A value the user's file may have garbled falls back to the default.
int ReadInt(const QSettings& settings, const char* key, int fallback, int low, int high) {
  bool ok = false;
  const int value = settings.value(QString::fromLatin1(key), fallback).toInt(&ok);
  // With bounds 1 and 1000, a stored 5000 becomes 1000 and 0 becomes 1, while text that is no
  // number gives the fallback.
  return ok ? std::clamp(value, low, high) : fallback;
}

}  // namespace

RunPreferences LoadRunPreferences() {
  const QSettings settings;
  const RunPreferences defaults;
  RunPreferences loaded;
  loaded.pagesAtOnce =
      ReadInt(settings, kPagesAtOnce, defaults.pagesAtOnce, 1, RunPreferences::kMaxPagesAtOnce);
  // The lower bound is 0 here because 0 is a real choice: RunController::PerHost() then answers
  // with the worker count.
  loaded.perHost =
      ReadInt(settings, kPerHost, defaults.perHost, 0, RunPreferences::kMaxPagesAtOnce);
  loaded.timeoutSeconds =
      ReadInt(settings, kTimeout, defaults.timeoutSeconds, 1, RunPreferences::kMaxSeconds);
  loaded.lostDelaySeconds =
      ReadInt(settings, kLostDelay, defaults.lostDelaySeconds, 0, RunPreferences::kMaxSeconds);
  loaded.keepHistory =
      settings.value(QString::fromLatin1(kKeepHistory), defaults.keepHistory).toBool();
  loaded.linkMatch =
      LinkMatchFromName(settings.value(QString::fromLatin1(kLinkMatch)).toString().toStdString())
          .value_or(defaults.linkMatch);
  loaded.renderPages =
      settings.value(QString::fromLatin1(kRenderPages), defaults.renderPages).toBool();
  return loaded;
}

// Values are stored as given; the ranges are enforced only when they are loaded.
void SaveRunPreferences(const RunPreferences& preferences) {
  QSettings settings;
  settings.setValue(QString::fromLatin1(kPagesAtOnce), preferences.pagesAtOnce);
  settings.setValue(QString::fromLatin1(kPerHost), preferences.perHost);
  settings.setValue(QString::fromLatin1(kTimeout), preferences.timeoutSeconds);
  settings.setValue(QString::fromLatin1(kLostDelay), preferences.lostDelaySeconds);
  settings.setValue(QString::fromLatin1(kKeepHistory), preferences.keepHistory);
  settings.setValue(QString::fromLatin1(kLinkMatch),
                    QString::fromLatin1(LinkMatchName(preferences.linkMatch)));
  settings.setValue(QString::fromLatin1(kRenderPages), preferences.renderPages);
}

QString BrowserUnavailable() {
  if (FindBrowser(RenderSettings().browser).empty())
    return QString::fromUtf8(kBrowserInstallHint);
  if (RunsAsRoot())
    return QStringLiteral(
        "Chromium's sandbox cannot run as root, so the window does not look at pages with a "
        "browser; corvenna-check --render --render-without-sandbox can.");
  return {};
}

void ApplyRunPreferences(const RunPreferences& preferences, RunController& controller) {
  // SetWorkerCount returns without a change while a run is busy, whereas the setters below store
  // their values regardless.
  controller.SetWorkerCount(preferences.pagesAtOnce);
  controller.SetPerHost(preferences.perHost);
  controller.SetKeepsHistory(preferences.keepHistory);
  RenderSettings render;
  // The browser is looked for only when the preference is on, and the preference itself stays as
  // it was.
  render.enabled = preferences.renderPages && BrowserUnavailable().isEmpty();
  controller.SetRender(render);
  // Starting from a copy of the current settings preserves the fields not set here.
  CheckSettings settings = controller.Settings();
  SetPageTimeout(settings.page, std::chrono::seconds{preferences.timeoutSeconds});
  settings.confirmDelay = std::chrono::seconds{preferences.lostDelaySeconds};
  settings.linkMatch = preferences.linkMatch;
  controller.SetSettings(settings);
}

}  // namespace corvenna
