#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "core/net/FetchSettings.h"

namespace corvenna {

class Transfer;

// The download of a short text (the toolbar answer) through the environment's proxy settings with
// a browser user agent, on a handle its owner runs (curl_easy_perform, or a multi handle). Never
// throws once made: a failure gives empty text, or the text read before it.
class TextFetch final {
 public:
  // Throws FetchError when no handle can be made.
  TextFetch(std::string url, const FetchSettings& settings);
  ~TextFetch();
  TextFetch(const TextFetch&) = delete;
  TextFetch& operator=(const TextFetch&) = delete;

  CURL* Handle() const;
  // Sets the handle up for its one request; false when its time is already spent.
  bool Prepare();
  // After the request, whatever its end: the text read.
  std::string TakeText();

 private:
  std::string url_;
  std::unique_ptr<Transfer> transfer_;
};

}  // namespace corvenna
