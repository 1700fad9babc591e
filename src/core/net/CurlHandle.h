#pragma once

#include <curl/curl.h>

#include <memory>

namespace corvenna {

// Owners for the libcurl handles of one download; each call makes its own.
struct CurlEasyCleanup {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlUrlCleanup {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct CurlSlistCleanup {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlStringCleanup {
  void operator()(char* s) const { curl_free(s); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistCleanup>;
using CurlString = std::unique_ptr<char, CurlStringCleanup>;

}  // namespace corvenna
