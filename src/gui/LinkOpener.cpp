#include "gui/LinkOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace corvenna {

void DesktopLinkOpener::Open(const QString& target) {
  QDesktopServices::openUrl(QUrl(target.trimmed(), QUrl::TolerantMode));
}

}  // namespace corvenna
