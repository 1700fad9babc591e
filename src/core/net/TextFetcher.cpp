#include "core/net/TextFetcher.h"

#include "core/net/Transfer.h"

namespace corvenna {

namespace {
constexpr const char* kBrowserAgent =
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1.7) Gecko/20070914 Firefox/2.0.0.7";
// Bytes are read in pieces of this size; a zero byte drops the rest of its piece.
constexpr std::size_t kReadPiece = 1025;
constexpr long kMaxRedirects = 10;
}  // namespace

TextFetch::TextFetch(std::string url, const FetchSettings& settings)
    : url_(std::move(url)), transfer_(std::make_unique<Transfer>(settings)) {
  CURL* h = transfer_->Handle();
  curl_easy_setopt(h, CURLOPT_USERAGENT, kBrowserAgent);
  // The proxy comes from the environment (http_proxy, https_proxy, no_proxy), as curl reads it.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  transfer_->SetZeroCutPiece(kReadPiece);
}

TextFetch::~TextFetch() = default;

CURL* TextFetch::Handle() const {
  return transfer_->Handle();
}

bool TextFetch::Prepare() {
  return transfer_->Prepare(url_);
}

std::string TextFetch::TakeText() {
  return std::move(transfer_->Body());
}

}  // namespace corvenna
