// Many pages of one HTTPS site, as forums and directories hold them: every answer after 50 ms and
// every new connection's handshakes after 150 ms more. Checks the pages with the checking engine at
// two requests to the host at once, then fetches the same list with curl's parallel mode at two
// transfers at once, and prints both times and what the server saw as one JSON line.
//
// usage: bench_one_host PAGES
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/check/BatchChecker.h"
#include "support/NetTestUtil.h"
#include "support/TestServer.h"

namespace {

using namespace corvenna;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kTarget = "http://my.site.example/";

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 2000;
  test::TestServer server(test::TestServer::Tls::Trusted);
  server.SetHandshakeDelay(150ms);
  const std::string body =
      "<html><body><p>A thread, with <a href=\"" + std::string(kTarget) + "\">my site</a>.</p>";
  server.Handle([&](const test::Request&) {
    return std::move(test::Action::Raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                       "Content-Length: " +
                                           std::to_string(body.size()) + "\r\n\r\n" + body,
                                       test::Action::Then::KeepOpen))
        .Delayed(50ms);
  });
  std::vector<RowJob> jobs;
  std::vector<std::string> urls;
  for (int i = 1; i <= pages; ++i) {
    urls.push_back(server.Url("/t" + std::to_string(i)));
    jobs.push_back({i, urls.back(), kTarget, std::nullopt});
  }

  BatchSettings settings;
  settings.check.page.caFile = test::TestCertificates::CaFile();
  // The toolbar service is gone, as on the real web.
  settings.check.pageRankHost = "http://toolbar.invalid";
  settings.perHost = 2;
  BatchChecker checker(settings);
  int linked = 0;
  auto start = Clock::now();
  checker.Run(jobs, [&](RowResult result) { linked += result.outcome.kind == Outcome::Linked; });
  const double ours = SecondsSince(start);
  const int ourConnections = server.ConnectionCount();
  const std::size_t ourRequests = server.RequestCount();

  const std::string config = "bench_one_host.curl";
  {
    std::ofstream out(config);
    for (const std::string& url : urls) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  const std::string command = "curl --parallel --parallel-max 2 -s --no-progress-meter --cacert '" +
                              test::TestCertificates::CaFile() + "' -K " + config + " 2>/dev/null";
  start = Clock::now();
  const int status = std::system(command.c_str());
  const double curl = status == 0 ? SecondsSince(start) : -1;
  std::remove(config.c_str());

  std::printf(
      "{\"ours\":%.3f,\"linked\":%d,\"connections\":%d,\"requests\":%zu,\"curl\":%.3f,"
      "\"curl_connections\":%d}\n",
      ours, linked, ourConnections, ourRequests, curl, server.ConnectionCount() - ourConnections);
  return linked == pages ? 0 : 1;
}
