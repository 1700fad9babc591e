/*
 * Turns a page's verdict into the cell texts of one row. The result starts unchecked and is marked
 * checked only once its cells are filled, so a caller can tell by that flag whether they may be
 * written.
 */
#include "core/check/RowCheck.h"

#include "core/check/PageCheck.h"

namespace corvenna {

std::string EscapeAngles(std::string_view text) {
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

RowResult ResultOfRow(int row, std::string pageRank, PageVerdict verdict) {
  RowResult result;
  result.row = row;
  result.pageRank = std::move(pageRank);
  result.outcome = std::move(verdict.outcome);
  // Copied, not moved: the link markup below still reads verdict.targetUrl.
  result.targetUrl = verdict.targetUrl;
  // A download cut short by Stop says nothing about the page: the row keeps its cells.
  if (result.outcome.kind == Outcome::NotChecked) return result;
  const bool found = result.outcome.kind == Outcome::Linked;
  result.linkCell = "<a href=\"" + verdict.targetUrl + "\">" +
                    (found ? EscapeAngles(verdict.link.anchorText) : "not found") + "</a>";
  // "No" also covers pages that could not be read; only the outcome tells them from a missing
  // link.
  result.backlink = found ? "Yes" : "No";
  result.doFollow = verdict.link.nofollow ? "No" : "Yes";
  result.link = std::move(verdict.link);
  result.checked = true;
  return result;
}

}  // namespace corvenna
