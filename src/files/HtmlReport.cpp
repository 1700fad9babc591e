#include "files/HtmlReport.h"

namespace corvenna {
// Placeholder bodies; replaced by the report.
std::string WriteTableHtml(const ResultsTable&, const HtmlReportStyle&) { return {}; }
std::string AddLinkTargets(std::string_view document) { return std::string(document); }
}  // namespace corvenna
