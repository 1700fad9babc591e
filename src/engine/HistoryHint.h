#pragma once

#include <QDate>
#include <QString>

#include "core/history/LinkHistory.h"

namespace corvenna {

// A row's line about its link in the history: "linked since 3 Oct 2026, last seen today", or
// "lost on 12 Dec 2026 (link removed)"; empty when the history never saw the link. Days are the
// user's local ones.
QString LinkHistoryHint(const LinkDates& dates, const QDate& today);

}  // namespace corvenna
