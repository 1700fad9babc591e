#pragma once

#include "core/check/PageCheck.h"
#include "core/net/PageFetcher.h"
#include "core/render/PageRenderer.h"

namespace corvenna {

// Whether a fetched page gets a second look in a browser: it was read as a page, holds no link,
// and has scripts that might add one.
bool WantsRendering(const FetchedPage& page, const PageVerdict& verdict);

// Whether the DOM the browser gave holds a link to the target, as the page analysis reads it.
bool RenderedHoldsLink(const std::string& html, const PageVerdict& first, LinkMatch match);

// The verdict once the browser looked: a link found only in its DOM makes the row linked, read
// from that DOM (with the headers the page came with) and marked rendered; otherwise the row keeps
// its first verdict, with the reason when the look failed.
PageVerdict VerdictAfterRendering(PageVerdict first, const FetchedPage& page, RenderedPage rendered,
                                  LinkMatch match);

}  // namespace corvenna
