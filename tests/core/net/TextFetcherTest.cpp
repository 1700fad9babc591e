#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/net/TextFetcher.h"
#include "support/OneAtATime.h"
#include "support/NetTestUtil.h"
#include "support/TestServer.h"

using namespace std::chrono_literals;
using namespace std::string_literals;
using corvenna::FetchSettings;
using corvenna::test::GetUrlText;
using corvenna::test::Action;
using corvenna::test::QuickSettings;
using corvenna::test::Request;
using corvenna::test::ScopedEnv;
using corvenna::test::TestCertificates;
using corvenna::test::TestServer;

namespace {

constexpr const char* kFirefox =
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1.7) Gecko/20070914 Firefox/2.0.0.7";

TEST(GetUrlText, ReturnsTheBodyAsItCameWithTheBrowserAgent) {
  TestServer server;
  server.Answer("/q?a=1", Action::Ok("line 1\nline 2\r\n"));
  EXPECT_EQ(GetUrlText(server.Url("/q?a=1"), QuickSettings()), "line 1\nline 2\r\n");
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("User-Agent"), kFirefox);
}

TEST(GetUrlText, ReturnsAnErrorPagesBody) {
  TestServer server;
  server.Answer("/", Action::Http(404, "<h1>Not here</h1>"));
  EXPECT_EQ(GetUrlText(server.Url("/"), QuickSettings()), "<h1>Not here</h1>");
}

TEST(GetUrlText, ZeroByteDropsTheRestOfItsRead) {
  TestServer server;
  server.Answer("/", Action::Ok("ab\0cd"s));
  EXPECT_EQ(GetUrlText(server.Url("/"), QuickSettings()), "ab");
}

TEST(GetUrlText, FollowsRedirects) {
  TestServer server;
  server.Answer("/", Action::Redirect("/there"));
  server.Answer("/there", Action::Ok("moved"));
  EXPECT_EQ(GetUrlText(server.Url("/"), QuickSettings()), "moved");
}

TEST(GetUrlText, FailuresGiveEmptyText) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(TestServer::UnusedPort()) + "/";
  for (const std::string& url : {refused, "not a url"s, ""s, "ftp://127.0.0.1/x"s}) {
    EXPECT_EQ(GetUrlText(url, QuickSettings()), "") << url;
  }
}

TEST(GetUrlText, StalledAnswerGivesTheTextReadSoFar) {
  TestServer server;
  server.Answer(
      "/", Action::Raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", Action::Then::Hang));
  FetchSettings settings = QuickSettings();
  settings.idleTimeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(GetUrlText(server.Url("/"), settings), "abc");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(GetUrlText, DefaultReceiveBoundIsTenSeconds) {
  EXPECT_EQ(corvenna::TextFetchSettings().idleTimeout, 10000ms);
}

TEST(GetUrlText, GoesThroughTheEnvironmentsProxy) {
  TestServer proxy;
  proxy.Handle([](const Request&) { return Action::Ok("via proxy"); });
  ScopedEnv noProxy("no_proxy", std::nullopt);
  ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
  ScopedEnv httpProxy("http_proxy", proxy.Url(""));
  EXPECT_EQ(GetUrlText("http://pagerank.invalid/tbr?q=1", QuickSettings()), "via proxy");
  ASSERT_EQ(proxy.RequestCount(), 1u);
  EXPECT_EQ(proxy.Requests()[0].method, "GET");
  EXPECT_EQ(proxy.Requests()[0].target, "http://pagerank.invalid/tbr?q=1");
  EXPECT_EQ(proxy.Requests()[0].Header("Host"), "pagerank.invalid");
}

TEST(GetUrlText, HttpsVerifiesTheCertificate) {
  TestServer server(TestServer::Tls::Trusted);
  server.Answer("/", Action::Ok("Rank_1:1:4"));
  EXPECT_EQ(GetUrlText(server.Url("/"), corvenna::test::TrustTestCa()), "Rank_1:1:4");
  EXPECT_EQ(GetUrlText(server.Url("/"), QuickSettings()), "");
}

}  // namespace
