/*
 * Streams one download through a Transfer into the caller's sink, so the body is not stored here.
 * FetchStream runs the request and lets curl follow redirects; TakePiece fills the StreamInfo at
 * the first piece and passes it along with each one. A sink that returns false or throws ends the
 * transfer through a refused write, and StreamState tells FetchStream which it was.
 */
#include "core/net/StreamFetcher.h"

#include <exception>

#include "core/net/PageFetcher.h"
#include "core/net/Transfer.h"

namespace corvenna {
namespace {

constexpr long kMaxRedirects = 10;

struct StreamState {
  Transfer* transfer = nullptr;
  const StreamSink* sink = nullptr;
  StreamInfo info;
  bool begun = false;
  bool stopped = false;
  // The sink's own failure, carried past libcurl (no exception may cross its C frames).
  std::exception_ptr error;
};

bool TakePiece(const char* data, std::size_t size, void* user) {
  auto& state = *static_cast<StreamState*>(user);
  if (!state.begun) {
    state.begun = true;
    CURL* h = state.transfer->Handle();
    curl_off_t length = -1;
    curl_off_t modified = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_getinfo(h, CURLINFO_FILETIME_T, &modified);
    // curl gives -1 for an unknown length, which becomes 0 here.
    state.info.length = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    state.info.lastModified = modified > 0 ? static_cast<std::int64_t>(modified) : 0;
  }
  try {
    if ((*state.sink)(std::string_view(data, size), state.info)) return true;
  } catch (...) {
    state.error = std::current_exception();
  }
  state.stopped = true;
  return false;
}

}  // namespace

void FetchStream(const std::string& url, const FetchSettings& settings, const StreamSink& sink) {
  Transfer transfer(settings);
  CURL* h = transfer.Handle();
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  // An error page must not be read as the file.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_FILETIME, 1L);
  StreamState state;
  state.transfer = &transfer;
  state.sink = &sink;
  // With a sink set, OnWrite returns before its size and budget checks, so maxBodyBytes does not
  // bound this download.
  transfer.SetBodySink(&TakePiece, &state);
  const CURLcode code = transfer.Perform(url);
  // Checked before the code: a throwing sink sets stopped too, and would pass for one that had
  // enough.
  if (state.error) std::rethrow_exception(state.error);
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && state.stopped)) return;
  const std::string why = transfer.Describe(code);
  throw FetchError(code == CURLE_PARTIAL_FILE ? "the download was cut short: " + why : why,
                   transfer.FailureOf(code));
}

}  // namespace corvenna
