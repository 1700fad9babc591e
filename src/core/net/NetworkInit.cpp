#include "core/net/NetworkInit.h"

#include <curl/curl.h>

#include <csignal>
#include <mutex>

namespace corvenna {

void InitNetwork() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A peer closing its socket mid-write must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

}  // namespace corvenna
