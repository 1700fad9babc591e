#include "engine/HistoryHint.h"

#include <QDateTime>
#include <QLocale>

namespace corvenna {
namespace {

QDate LocalDay(const std::string& at) {
  return QDateTime::fromString(QString::fromStdString(at), Qt::ISODate).toLocalTime().date();
}

// "3 Oct 2026", in English whatever the desktop's language, as the rest of the window is.
QString Day(const QDate& day, const QDate& today) {
  return day == today ? QStringLiteral("today") : QLocale::c().toString(day, "d MMM yyyy");
}

}  // namespace

QString LinkHistoryHint(const LinkDates& dates, const QDate& today) {
  if (!dates.lostAt.empty())
    return QStringLiteral("lost on %1 (%2)")
        .arg(Day(LocalDay(dates.lostAt), today), QString::fromStdString(dates.lostWhy));
  if (dates.firstSeen.empty()) return {};
  return QStringLiteral("linked since %1, last seen %2")
      .arg(Day(LocalDay(dates.firstSeen), today), Day(LocalDay(dates.lastSeen), today));
}

}  // namespace corvenna
