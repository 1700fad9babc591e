/*
 * Turns a clicked target into the URL given to the desktop, filtering the query of mail links on
 * the way.
 */
#include "gui/LinkOpener.h"

#include <QDesktopServices>
#include <QUrlQuery>

namespace corvenna {

QUrl LinkToOpen(const QString& target) {
  QUrl url(target.trimmed(), QUrl::TolerantMode);
  if (url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) != 0 || !url.hasQuery())
    return url;
  QUrlQuery kept;
  for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyEncoded)) {
    // Names are decoded before comparing, so "%43C" counts as "cc"; the pair itself stays encoded,
    // so a "%26" in a value never splits it.
    const QString name = QUrl::fromPercentEncoding(key.toLatin1()).toLower();
    if (name == QLatin1String("to") || name == QLatin1String("cc") ||
        name == QLatin1String("subject") || name == QLatin1String("body"))
      kept.addQueryItem(key, value);
  }
  url.setQuery(kept.isEmpty() ? QString() : kept.query(QUrl::FullyEncoded));
  return url;
}

void DesktopLinkOpener::Open(const QString& target) {
  QDesktopServices::openUrl(LinkToOpen(target));
}

}  // namespace corvenna
