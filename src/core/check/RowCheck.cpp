#include "core/check/RowCheck.h"

#include "core/check/BacklinkCheck.h"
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

RowResult CheckRow(const RowJob& job, const CheckSettings& settings) {
  RowResult result;
  result.row = job.row;
  try {
    result.pageRank = GetPageRank(job.backlinkUrl, settings.pageRankHost, settings.pageRank);
    std::string target = job.targetUrl;
    std::string anchor;
    bool nofollow = false;
    const bool found = CheckBacklink(job.backlinkUrl, target, anchor, nofollow, settings.page);
    result.linkCell =
        "<a href=\"" + target + "\">" + (found ? EscapeAngles(anchor) : "not found") + "</a>";
    result.backlink = found ? "Yes" : "No";
    result.doFollow = nofollow ? "No" : "Yes";
    result.checked = true;
  } catch (...) {
    // Out of memory or the like: the row keeps its old cells.
    result.checked = false;
  }
  return result;
}

}  // namespace corvenna
