/*
 * Decides whether a fetched page deserves a look in a browser and folds what the browser saw into
 * the row's verdict. The DOM takes the same path through VerdictOnPage as a download, and replaces
 * the first verdict only when it proves the row linked.
 */
#include "core/check/RenderedCheck.h"

#include "core/text/TextSearch.h"

namespace corvenna {

bool WantsRendering(const FetchedPage& page, const PageVerdict& verdict) {
  return verdict.outcome.kind == Outcome::LinkMissing && TextPos("<script", page.body, false) != 0;
}

bool RenderedHoldsLink(const std::string& html, const PageVerdict& first, LinkMatch match) {
  // first.targetUrl is the target as the first verdict settled it, so both looks search for the
  // same address.
  return AnalyzePage(html, first.targetUrl, match).found;
}

PageVerdict VerdictAfterRendering(PageVerdict first, const FetchedPage& page, RenderedPage rendered,
                                  LinkMatch match) {
  if (!rendered.html) {
    first.outcome.renderFailed = rendered.failure;
    return first;
  }
  // The DOM is UTF-8 whatever charset the page came in.
  FetchedPage dom = page;
  dom.body = std::move(*rendered.html);
  dom.contentType = "text/html; charset=utf-8";
  NormaliseBody(dom);
  PageVerdict seen = VerdictOnPage(dom, first.targetUrl, match);
  if (seen.outcome.kind != Outcome::Linked) return first;
  seen.outcome.rendered = true;
  return seen;
}

}  // namespace corvenna
