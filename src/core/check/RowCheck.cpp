#include "core/check/RowCheck.h"

#include <chrono>

#include "core/check/PageCheck.h"
#include "core/pagerank/PageRank.h"

namespace corvenna {
namespace {

// The table draws column 3 as markup, so the anchor's own angle brackets must not open a tag.
std::string EscapeAngles(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

RowResult ResultOfRow(int row, std::string pageRank, PageVerdict verdict) {
  RowResult result;
  result.row = row;
  result.pageRank = std::move(pageRank);
  result.outcome = std::move(verdict.outcome);
  // A download cut short by Stop says nothing about the page: the row keeps its cells.
  if (result.outcome.kind == Outcome::NotChecked) return result;
  const bool found = result.outcome.kind == Outcome::Linked;
  result.linkCell = "<a href=\"" + verdict.targetUrl + "\">" +
                    (found ? EscapeAngles(verdict.link.anchorText) : "not found") + "</a>";
  result.backlink = found ? "Yes" : "No";
  result.doFollow = verdict.link.nofollow ? "No" : "Yes";
  result.checked = true;
  return result;
}

RowResult CheckRow(const RowJob& job, const CheckSettings& settings) {
  try {
    std::string pageRank = GetPageRank(job.backlinkUrl, settings.pageRankHost, settings.pageRank,
                                       settings.rankStore.get());
    const auto started = std::chrono::steady_clock::now();
    PageVerdict verdict = CheckPage(job.backlinkUrl, job.targetUrl, settings.page, settings.retry);
    if (LossToConfirm(job.previous, job.backlinkUrl, verdict.outcome.kind)) {
      const int attempts = verdict.outcome.attempts;
      if (WaitUnlessCancelled(settings.confirmDelay, settings.page.cancel)) {
        // The second look decides, whatever it finds.
        verdict = CheckPage(job.backlinkUrl, job.targetUrl, settings.page, settings.retry);
        StampOutcome(verdict.outcome, attempts + verdict.outcome.attempts, started);
      } else {
        // Cancelled before the loss was confirmed: the row keeps its cells.
        verdict.outcome.kind = Outcome::NotChecked;
      }
    }
    RowResult result = ResultOfRow(job.row, std::move(pageRank), std::move(verdict));
    result.previous = job.previous;
    return result;
  } catch (...) {
    // Out of memory or the like: the row keeps its old cells.
    RowResult result;
    result.row = job.row;
    return result;
  }
}

}  // namespace corvenna
