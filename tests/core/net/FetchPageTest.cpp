/*
 * Runs page fetches against a local TestServer and compares the text returned, the failure
 * reported and the requests the server recorded. A typical test first sets the server's answers,
 * then fetches with QuickSettings or TrustTestCa, and reads the request log last. Tables hold the
 * cases that differ only in their data: bodies, failures and redirect targets. Single tests cover
 * redirect chains, cookies, time limits, cancelling, proxy variables and TLS.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "core/net/PageFetcher.h"
#include "support/OneAtATime.h"
#include "support/NetTestUtil.h"
#include "support/TestServer.h"

using namespace std::chrono_literals;
using namespace std::string_literals;
using corvenna::FetchError;
using corvenna::FetchFailure;
using corvenna::test::FetchPage;
using corvenna::test::FetchPageDetailed;
using corvenna::FetchSettings;
using corvenna::test::Action;
using corvenna::test::QuickSettings;
using corvenna::test::Request;
using corvenna::test::ScopedEnv;
using corvenna::test::TestCertificates;
using corvenna::test::TestServer;

namespace {

// Takes Content-Length from the body itself, NULs included, so the client can tell where the
// answer ends without waiting for the connection to close.
std::string Ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The whole raw request is compared, so an added, missing or reordered header fails the test. The
// fragment "#part" must not be sent, and "%41" must go out as written rather than as "A".
TEST(FetchPage, SendsExactlyTheListedHeaders) {
  TestServer server;
  server.Answer("/p/doc.html?q=1&r=%41", Ok("x"));
  EXPECT_EQ(FetchPage(server.Url("/p/doc.html?q=1&r=%41#part"), QuickSettings()), "x\r\n");
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].raw,
            "GET /p/doc.html?q=1&r=%41 HTTP/1.1\r\n"
            "Host: 127.0.0.1:" +
                std::to_string(server.Port()) +
                "\r\n"
                "Accept: text/html, */*\r\n"
                "Accept-Encoding: identity\r\n"
                "User-Agent: MSIE 6.0\r\n"
                "\r\n");
}

// The first address ends right after the port, which must still produce the target "/".
TEST(FetchPage, PathDefaultsToSlashAndBackslashesBecomeSlashes) {
  TestServer server;
  server.Handle([](const Request&) { return Action::Ok("x"); });
  FetchPage("http://127.0.0.1:" + std::to_string(server.Port()), QuickSettings());
  FetchPage("http://127.0.0.1:" + std::to_string(server.Port()) + "\\a\\b", QuickSettings());
  ASSERT_EQ(server.RequestCount(), 2u);
  EXPECT_EQ(server.Requests()[0].target, "/");
  EXPECT_EQ(server.Requests()[1].target, "/a/b");
}

TEST(FetchPage, HostOmitsPort80) {
  // Held by pointer because construction can throw inside the try block, while the server has to
  // live on after it.
  std::unique_ptr<TestServer> server;
  try {
    server = std::make_unique<TestServer>(TestServer::Tls::None, 80);
  } catch (const std::exception&) {
    // Binding port 80 often needs special rights or finds the port taken; that says nothing about
    // the fetcher, so the test is skipped rather than failed.
    GTEST_SKIP() << "port 80 is not available";
  }
  server->Handle([](const Request&) { return Action::Ok("x"); });
  FetchPage("http://127.0.0.1/", QuickSettings());
  FetchPage("http://127.0.0.1:80/", QuickSettings());
  ASSERT_EQ(server->RequestCount(), 2u);
  // Port 80 is left out of Host whether the address implies it or spells it out.
  EXPECT_EQ(server->Requests()[0].Header("Host"), "127.0.0.1");
  EXPECT_EQ(server->Requests()[1].Header("Host"), "127.0.0.1");
}

// ---- bodies -------------------------------------------------------------------------------

struct BodyCase {
  const char* name;
  std::string answer;  // raw answer, sent and then the connection closed
  // The text after line ends are unified: CR, LF and CRLF each become CRLF, and a last line
  // without an end gets one.
  std::string expected;
};

class FetchPageBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(FetchPageBody, GivesNormalisedText) {
  TestServer server;
  server.Answer("/", GetParam().answer);
  EXPECT_EQ(FetchPage(server.Url("/"), QuickSettings()), GetParam().expected);
}

// gzip of "<a href=\"x\">gz</a>\nline2\n"
const std::string kGzipBody =
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\x49\x54\xc8\x28\x4a\x4d\xb3\x55\xaa\x50\xb2\x4b"
    "\xaf\xb2\xd1\x4f\xb4\xe3\xca\xc9\xcc\x4b\x35\xe2\x02\x00\x79\xe4\xc5\xf3\x19\x00\x00\x00"s;

// In "a\n\rb" the LF ends the first line and the CR, not being followed by an LF, ends an empty
// second one; "b" then gets its closing CRLF, giving "a\r\n\r\nb\r\n". An empty body stays empty.
// The UTF-16 row comes back byte for byte, since adding or changing single bytes would break its
// two-byte units. CutShortKeepsBytes sends 3 of 10 promised bytes and then closes normally, which
// still counts as a page. GzipDecoded is unpacked although the request asked for identity.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchPageBody,
    ::testing::Values(
        BodyCase{"LfBecomesCrLf", Ok("a\nb"), "a\r\nb\r\n"},
        BodyCase{"LoneCr", Ok("a\rb\r\n"), "a\r\nb\r\n"},
        BodyCase{"LfCrIsTwoLines", Ok("a\n\rb"), "a\r\n\r\nb\r\n"},
        BodyCase{"OnlyCrLf", Ok("\r\n"), "\r\n"}, BodyCase{"Empty", Ok(""), ""},
        // A NUL is a character of the page, never its end.
        BodyCase{"LeadingNul", Ok("\0abc"s), "\0abc\r\n"s},
        BodyCase{"NulKeepsTheRest", Ok("a\0b\nc"s), "a\0b\r\nc\r\n"s},
        // A UTF-16 page's bytes are read only after decoding.
        BodyCase{"Utf16ByItsMarkAsItCame", Ok("\xFF\xFEx\0\n\0"s), "\xFF\xFEx\0\n\0"s},
        BodyCase{
            "Chunked",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
            "abcde\r\n"},
        BodyCase{"CutShortKeepsBytes", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
                 "abc\r\n"},
        BodyCase{"UntilClose", "HTTP/1.1 200 OK\r\n\r\nto the end", "to the end\r\n"},
        BodyCase{"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", ""},
        BodyCase{"OtherSuccess", "HTTP/1.1 299 Fine\r\nContent-Length: 1\r\n\r\nz", "z\r\n"},
        BodyCase{"ContinueSkipped",
                 "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nq",
                 "q\r\n"},
        BodyCase{"GzipDecoded",
                 "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                     std::to_string(kGzipBody.size()) + "\r\n\r\n" + kGzipBody,
                 "<a href=\"x\">gz</a>\r\nline2\r\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- failures -----------------------------------------------------------------------------

// Why the fetch failed, or nothing when it did not.
std::optional<FetchFailure> FailureOf(const std::string& url, const FetchSettings& settings) {
  // Only FetchError is turned into a value; an exception of another type passes through and fails
  // the calling test.
  try {
    FetchPage(url, settings);
  } catch (const FetchError& error) {
    return error.Failure();
  }
  // An empty optional differs from every FetchFailure, so a fetch that unexpectedly succeeds fails
  // the caller's comparison.
  return std::nullopt;
}

struct FailureCase {
  const char* name;
  std::string answer;
  FetchFailure failure;
  // Stays 0 unless the status itself is the reason for the failure. The TooLarge rows expect 0
  // too, although their answers begin with 200.
  long status = 0;
};

class FetchPageFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FetchPageFailure, ThrowsAndSaysWhy) {
  TestServer server;
  server.Answer("/", Action::Raw(GetParam().answer));
  try {
    FetchPage(server.Url("/"), QuickSettings());
    // Without this line a fetch that returned normally would skip the catch block and pass with
    // nothing checked.
    ADD_FAILURE() << "no error";
  } catch (const FetchError& error) {
    EXPECT_EQ(error.Failure(), GetParam().failure) << error.what();
    EXPECT_EQ(error.status, GetParam().status);
    // The error names the address that failed, even when no redirect took place.
    EXPECT_EQ(error.finalUrl, server.Url("/"));
  }
}

// The Unauthorized row edits a 200 answer: "HTTP/1.1 " is 9 characters long, so replace(9, 6, ...)
// swaps "200 OK" for "401 No". The TooLarge rows send 1048577 bytes, one more than 1024 * 1024,
// once with the length announced and once with the end marked only by the close, so the bound has
// to hold with and without a Content-Length.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchPageFailure,
    ::testing::Values(
        FailureCase{"NotModified", "HTTP/1.1 304 Not Modified\r\n\r\n", FetchFailure::HttpStatus,
                    304},
        FailureCase{"Unauthorized", Ok("").replace(9, 6, "401 No"), FetchFailure::HttpStatus, 401},
        FailureCase{"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!",
                    FetchFailure::HttpStatus, 404},
        FailureCase{"ServerError", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n",
                    FetchFailure::HttpStatus, 500},
        FailureCase{"UnreadableStatus", "HELLO THERE\r\n\r\nbody", FetchFailure::BadAnswer},
        FailureCase{"NoStatusNumber", "HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n",
                    FetchFailure::BadAnswer},
        FailureCase{"ClosedBeforeStatus", "", FetchFailure::ConnectionReset},
        FailureCase{
            "TooLargeWithLength",
            "HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n" + std::string(1048577, 'x'),
            FetchFailure::TooLarge},
        FailureCase{"TooLargeUntilClose", "HTTP/1.1 200 OK\r\n\r\n" + std::string(1048577, 'x'),
                    FetchFailure::TooLarge}),
    [](const auto& row) { return std::string(row.param.name); });

// Counterpart of the TooLarge rows: exactly 1048576 bytes are accepted. The bound applies to the
// body as received, since the added CRLF takes the result to 1048578 bytes.
TEST(FetchPage, BodyAtTheSizeBoundIsKept) {
  TestServer server;
  server.Answer("/", Ok(std::string(1024 * 1024, 'x')));
  EXPECT_EQ(FetchPage(server.Url("/"), QuickSettings()).size(), 1024u * 1024u + 2u);
}

// The same 3 of 10 bytes as in CutShortKeepsBytes, but the connection is reset instead of closed,
// and that makes the fetch fail rather than return what came.
TEST(FetchPage, ResetDuringBodyFails) {
  TestServer server;
  server.Answer(
      "/", Action::Raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", Action::Then::Reset));
  EXPECT_EQ(FailureOf(server.Url("/"), QuickSettings()), FetchFailure::ConnectionReset);
}

TEST(FetchPage, RefusedConnectionFails) {
  EXPECT_EQ(FailureOf("http://127.0.0.1:" + std::to_string(TestServer::UnusedPort()) + "/",
                      QuickSettings()),
            FetchFailure::ConnectionRefused);
}

TEST(FetchPage, UnknownHostFails) {
  // .invalid never resolves.
  EXPECT_EQ(FailureOf("http://no-such-host.invalid/", QuickSettings()),
            FetchFailure::NameNotResolved);
}

// ---- addresses ----------------------------------------------------------------------------

TEST(FetchPage, OtherSchemesAndNoSchemeFailWithoutConnecting) {
  TestServer server;
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.Port());
  // The s suffixes matter: the braced list needs one element type, and hostPort + "/x" is already
  // a std::string.
  for (const std::string& url :
       {"ftp://127.0.0.1/x"s, "file:///etc/hostname"s, "gopher://127.0.0.1/"s, hostPort + "/x",
        "127.0.0.1/x"s, ""s, "http://"s}) {
    EXPECT_EQ(FailureOf(url, QuickSettings()), FetchFailure::BadAddress) << url;
  }
  EXPECT_EQ(server.ConnectionCount(), 0);
}

TEST(FetchPage, OtherSchemeWithPortIsPlainHttp) {
  TestServer server;
  server.Answer("/x", Ok("plain"));
  EXPECT_EQ(FetchPage("ftp://127.0.0.1:" + std::to_string(server.Port()) + "/x", QuickSettings()),
            "plain\r\n");
}

// ---- redirects ----------------------------------------------------------------------------

// "/r/N" redirects to "/r/N+1" until `hops` redirects were given, then answers "end".
void ServeChain(TestServer& server, int hops) {
  // hops is captured by value because the handler goes on being called after ServeChain has
  // returned.
  server.Handle([hops](const Request& r) {
    // Drops the three characters "/r/", so "/r/7" gives 7. Other targets do not fit this handler,
    // as std::stoi throws when no number follows.
    const int n = std::stoi(r.target.substr(3));
    // Even steps answer 302 and odd ones 301, so one chain exercises both codes.
    if (n < hops) return Action::Redirect("/r/" + std::to_string(n + 1), n % 2 ? 301 : 302);
    return Action::Ok("end");
  });
}

TEST(FetchPage, FollowsFourteenRedirects) {
  TestServer server;
  ServeChain(server, 14);
  EXPECT_EQ(FetchPage(server.Url("/r/0"), QuickSettings()), "end\r\n");
  // "/r/0" to "/r/13" redirect and "/r/14" answers "end": 14 redirects, 15 requests.
  EXPECT_EQ(server.RequestCount(), 15u);
}

// Here "/r/0" to "/r/14" all redirect. The fifteenth redirect is counted but its target "/r/15" is
// never requested, hence 15 for both numbers. Reaching the limit does not throw; callers have to
// look at redirectLimitReached to tell this from a page that is really empty.
TEST(FetchPage, FifteenthRedirectGivesEmptyText) {
  TestServer server;
  ServeChain(server, 15);
  const auto page = FetchPageDetailed(server.Url("/r/0"), QuickSettings());
  EXPECT_EQ(page.body, "");
  EXPECT_TRUE(page.redirectLimitReached);
  EXPECT_EQ(page.redirects, 15);
  EXPECT_EQ(server.RequestCount(), 15u);
}

TEST(FetchPage, DetailsOfTheFinalAnswer) {
  TestServer server;
  server.Answer("/old", Action::Redirect("/new", 301));
  server.Answer("/new", Action::Http(200, "page",
                                     {"Content-Type: text/html; charset=windows-1252",
                                      "X-Robots-Tag: noarchive", "X-Robots-Tag: nofollow"}));
  const auto page = FetchPageDetailed(server.Url("/old"), QuickSettings());
  EXPECT_EQ(page.body, "page\r\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.finalUrl, server.Url("/new"));
  EXPECT_EQ(page.redirects, 1);
  EXPECT_FALSE(page.redirectLimitReached);
  EXPECT_EQ(page.contentType, "text/html; charset=windows-1252");
  // Repeated X-Robots-Tag lines are joined with a comma and a space, in the order they came.
  EXPECT_EQ(page.robotsTag, "noarchive, nofollow");
}

// Retry-After has to travel on the error, because a failed fetch returns no page that could carry
// it. It is kept as text.
TEST(FetchPage, FailedAnswerCarriesItsRetryAfter) {
  TestServer server;
  server.Answer("/busy", Action::Http(503, "later", {"Retry-After: 7"}));
  try {
    FetchPage(server.Url("/busy"), QuickSettings());
    ADD_FAILURE() << "no error";
  } catch (const FetchError& error) {
    EXPECT_EQ(error.status, 503);
    EXPECT_EQ(error.retryAfter, "7");
  }
}

// A Location header is followed whatever the status, so the body "first" is dropped.
TEST(FetchPage, LocationOnA200IsFollowed) {
  TestServer server;
  server.Answer("/a", Action::Http(200, "first", {"Location: /b"}));
  server.Answer("/b", Ok("second"));
  EXPECT_EQ(FetchPage(server.Url("/a"), QuickSettings()), "second\r\n");
}

// With no Location the current address is requested again. The handler redirects only on its first
// call; otherwise the fetch would repeat until the redirect limit.
TEST(FetchPage, RedirectWithoutLocationRepeatsTheAddress) {
  TestServer server;
  // Atomic because the handler runs while this thread is still inside FetchPage.
  std::atomic<int> calls{0};
  server.Answer("/same", [&](const Request&) {
    return ++calls == 1 ? Action::Raw("HTTP/1.1 307 Again\r\nContent-Length: 0\r\n\r\n")
                        : Action::Ok("now");
  });
  EXPECT_EQ(FetchPage(server.Url("/same"), QuickSettings()), "now\r\n");
}

struct LocationCase {
  const char* name;
  std::string location;  // "{port}" stands for the server's port
  std::string target;    // where the next request must go
};

class FetchPageLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P(FetchPageLocation, IsResolvedAgainstTheCurrentAddress) {
  TestServer server;
  // A copy, since the parameter is const and the placeholder has to be replaced.
  std::string location = GetParam().location;
  // The port is known only once the server runs, so the table cannot contain it. The 6 below is
  // the length of "{port}".
  if (const auto at = location.find("{port}"); at != std::string::npos) {
    location.replace(at, 6, std::to_string(server.Port()));
  }
  std::atomic<int> calls{0};
  server.Handle([&](const Request& r) {
    // Only the first request for the start address is redirected. The Empty and FragmentOnly rows
    // lead back to that same address, and without the counter they would be redirected over and
    // over. Because of the short circuit, requests for other targets do not touch the counter.
    if (r.target == "/dir/page?x=1" && ++calls == 1) return Action::Redirect(location);
    // Echoing the target in the body lets the final comparison show where the redirect led.
    return Action::Ok("at " + r.target);
  });
  EXPECT_EQ(FetchPage(server.Url("/dir/page?x=1"), QuickSettings()),
            "at " + GetParam().target + "\r\n");
}

// Everything is resolved against "/dir/page?x=1": "next" replaces the last segment and gives
// "/dir/next", "../up" climbs one level to "/up", and "?z=3" keeps the path but replaces the
// query. Blanks around the value are removed first, and backslashes count as slashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchPageLocation,
    ::testing::Values(LocationCase{"Relative", "next", "/dir/next"},
                      LocationCase{"Parent", "../up", "/up"},
                      LocationCase{"Absolute", "/abs?y=2", "/abs?y=2"},
                      LocationCase{"Trimmed", "  /trimmed \t", "/trimmed"},
                      LocationCase{"QueryOnly", "?z=3", "/dir/page?z=3"},
                      LocationCase{"Empty", "", "/dir/page?x=1"},
                      LocationCase{"FragmentOnly", "#top", "/dir/page?x=1"},
                      LocationCase{"Full", "http://127.0.0.1:{port}/full", "/full"},
                      LocationCase{"SchemeRelative", "//127.0.0.1:{port}/pr", "/pr"},
                      LocationCase{"Backslashes", "\\back\\slash", "/back/slash"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FetchPage, RedirectToAnotherSchemeFails) {
  TestServer server;
  server.Answer("/ftp", Action::Redirect("ftp://127.0.0.1/file"));
  server.Answer("/file", Action::Redirect("file:///etc/hostname"));
  // The same schemes give BadAddress when the caller passes them directly; reached through a
  // redirect they are reported as RedirectProblem.
  EXPECT_EQ(FailureOf(server.Url("/ftp"), QuickSettings()), FetchFailure::RedirectProblem);
  EXPECT_EQ(FailureOf(server.Url("/file"), QuickSettings()), FetchFailure::RedirectProblem);
  // One request for each fetch: the redirect itself was read and nothing was requested after it.
  EXPECT_EQ(server.RequestCount(), 2u);
}

// The answer promises 100 bytes and then hangs. The headers alone must be enough to move on;
// waiting for the body would end in a timeout instead of "b".
TEST(FetchPage, RedirectWhoseBodyNeverComesIsStillFollowed) {
  TestServer server;
  server.Answer("/",
                Action::Raw("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 100\r\n\r\n",
                            Action::Then::Hang));
  server.Answer("/b", Ok("b"));
  EXPECT_EQ(FetchPage(server.Url("/"), QuickSettings()), "b\r\n");
}

// ---- cookies ------------------------------------------------------------------------------

TEST(FetchPage, CookiesLastForOneFetch) {
  TestServer server;
  server.Answer("/set",
                Action::Redirect("/check", 302, {"Set-Cookie: a=1; Path=/", "Set-Cookie: b=2"}));
  server.Answer("/check", Ok("ok"));
  FetchPage(server.Url("/set"), QuickSettings());
  FetchPage(server.Url("/check"), QuickSettings());
  // Index 0 is "/set", index 1 is "/check" reached by the redirect, and index 2 is the separate
  // second fetch, which must start without the cookies of the first.
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].HasHeader("Cookie"));
  // Either order of the two cookies is accepted.
  EXPECT_THAT(requests[1].Header("Cookie").value_or(""), ::testing::AnyOf("a=1; b=2", "b=2; a=1"));
  EXPECT_FALSE(requests[2].HasHeader("Cookie"));
  // libcurl writes its Cookie line straight after Host; nothing else joins the listed headers.
  EXPECT_THAT(requests[1].HeaderNames(),
              ::testing::ElementsAre("Host", "Cookie", "Accept", "Accept-Encoding", "User-Agent"));
}

// ---- limits and cancelling ----------------------------------------------------------------

TEST(FetchPage, SilentServerTimesOut) {
  TestServer server;
  server.Handle([](const Request&) { return Action::Silence(); });
  FetchSettings settings = QuickSettings();
  settings.idleTimeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FailureOf(server.Url("/"), settings), FetchFailure::TimedOut);
  // Ten times the idle limit: wide enough for a slow machine, yet it still shows that the fetch
  // did not hang.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// Three bytes have arrived when the server goes quiet. Unlike a body cut short by a normal close,
// they are not returned as a page.
TEST(FetchPage, StalledBodyTimesOut) {
  TestServer server;
  server.Answer(
      "/", Action::Raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", Action::Then::Hang));
  FetchSettings settings = QuickSettings();
  settings.idleTimeout = 300ms;
  EXPECT_THROW(FetchPage(server.Url("/"), settings), FetchError);
}

TEST(FetchPage, SlowButSteadyBodyIsNotIdle) {
  TestServer server;
  server.Answer("/", Action::Raw(Ok("0123456789")).Drip(4, 100ms));
  FetchSettings settings = QuickSettings();
  // Far longer than the 100ms pauses between pieces, so a slow answer that keeps moving must come
  // through whole.
  settings.idleTimeout = 1500ms;
  EXPECT_EQ(FetchPage(server.Url("/"), settings), "0123456789\r\n");
}

TEST(FetchPage, WholeFetchIsBounded) {
  TestServer server;
  server.Answer("/", Action::Raw(Ok(std::string(100, 'x'))).Drip(1, 50ms));
  FetchSettings settings = QuickSettings();
  // The answer keeps trickling in, so what is limited here is the duration of the whole fetch, not
  // the silence between pieces.
  settings.totalTimeout = 600ms;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(FetchPage(server.Url("/"), settings), FetchError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(FetchPage, CancelStopsARunningFetch) {
  TestServer server;
  server.Handle([](const Request&) { return Action::Silence(); });
  std::atomic<bool> cancel{false};
  FetchSettings settings = QuickSettings();
  // Both limits lie well beyond the 5s checked below, so a timeout cannot be mistaken for the
  // cancel.
  settings.idleTimeout = 30s;
  settings.totalTimeout = 30s;
  // The settings hold only a pointer, so the flag must outlive the fetch.
  settings.cancel = &cancel;
  std::thread canceller([&] {
    // Waiting for the request makes sure that the cancel meets a running fetch and not one yet to
    // start. The 3s cap lets this thread finish even if no request comes.
    server.WaitForRequests(1, 3s);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(FetchPage(server.Url("/"), settings), FetchError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Must be reached on every path, since destroying a thread that is still joinable ends the
  // program. The checks above are EXPECT rather than ASSERT, so a failure does not return early,
  // and the join comes before the flag and server the thread uses are destroyed.
  canceller.join();
}

// ---- proxies ------------------------------------------------------------------------------

TEST(FetchPage, IgnoresProxyVariables) {
  TestServer site;
  TestServer proxy;
  site.Answer("/", Ok("direct"));
  proxy.Handle([](const Request&) { return Action::Ok("proxied"); });
  // Both spellings are cleared because an exemption for this host, set in the environment, would
  // bypass the proxy and let the test pass without proving anything.
  ScopedEnv noProxy("no_proxy", std::nullopt);
  ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
  ScopedEnv httpProxy("http_proxy", proxy.Url(""));
  ScopedEnv allProxy("ALL_PROXY", proxy.Url(""));
  EXPECT_EQ(FetchPage(site.Url("/"), QuickSettings()), "direct\r\n");
  // The body alone shows who answered; this also rules out that the proxy was tried first.
  EXPECT_EQ(proxy.RequestCount(), 0u);
}

// ---- TLS ----------------------------------------------------------------------------------

TEST(FetchPage, HttpsWithTrustedCertificate) {
  TestServer server(TestServer::Tls::Trusted);
  server.Answer("/", Ok("secret"));
  EXPECT_EQ(FetchPage(server.Url("/"), corvenna::test::TrustTestCa()), "secret\r\n");
  // The certificate must be accepted for the name localhost as well as for the IP address.
  EXPECT_EQ(FetchPage(server.LocalhostUrl("/"), corvenna::test::TrustTestCa()), "secret\r\n");
  // Over TLS the headers are the same as over plain HTTP, and Host still carries the port because
  // it is not the default one.
  EXPECT_EQ(server.Requests().at(0).raw,
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\nUser-Agent: MSIE "
                "6.0\r\n\r\n");
}

TEST(FetchPage, HttpRedirectToHttps) {
  TestServer tls(TestServer::Tls::Trusted);
  TestServer plain;
  tls.Answer("/page", Ok("<a href=\"http://me/\">me</a>"));
  plain.Answer("/", Action::Redirect(tls.Url("/page"), 301));
  // The settings with the test CA are given to a fetch that starts on plain HTTP, as they have to
  // serve for the later TLS connection too.
  EXPECT_EQ(FetchPage(plain.Url("/"), corvenna::test::TrustTestCa()),
            "<a href=\"http://me/\">me</a>\r\n");
}

TEST(FetchPage, UntrustedCertificateFails) {
  TestServer server(TestServer::Tls::Trusted);
  server.Answer("/", Ok("secret"));
  // The server is set up as in HttpsWithTrustedCertificate; only the settings differ, as
  // QuickSettings does not trust the test CA.
  EXPECT_THROW(FetchPage(server.Url("/"), QuickSettings()), FetchError);
  // The handshake fails before HTTP begins, so neither path nor headers reach the server.
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(FetchPage, CertificateForAnotherHostFails) {
  TestServer server(TestServer::Tls::OtherHost);
  server.Answer("/", Ok("secret"));
  // The test CA is trusted here, which leaves the host name as the reason for the refusal.
  EXPECT_EQ(FailureOf(server.Url("/"), corvenna::test::TrustTestCa()), FetchFailure::Tls);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(FetchPage, SecureCookieOnlyOverHttps) {
  // Not 127.0.0.1: libcurl counts that host as secure even over plain HTTP.
  TestServer tls(TestServer::Tls::Trusted, 0, "127.0.0.2");
  // Same host as the TLS server on purpose. Cookies are not kept apart by port, so both would be
  // sent here if Secure did not hold one back; with another host, pub=2 would be missing as well.
  TestServer plain(TestServer::Tls::None, 0, "127.0.0.2");
  tls.Answer("/set",
             Action::Redirect("/again", 302, {"Set-Cookie: sec=1; Secure", "Set-Cookie: pub=2"}));
  tls.Answer("/again", Action::Redirect(plain.Url("/plain")));
  plain.Answer("/plain", Ok("done"));
  EXPECT_EQ(FetchPage(tls.Url("/set"), corvenna::test::TrustTestCa()), "done\r\n");
  ASSERT_EQ(tls.RequestCount(), 2u);
  // Still over TLS, so both cookies are due, in either order.
  EXPECT_THAT(tls.Requests()[1].Header("Cookie").value_or(""),
              ::testing::AnyOf("sec=1; pub=2", "pub=2; sec=1"));
  ASSERT_EQ(plain.RequestCount(), 1u);
  // After the step down to plain HTTP only the cookie without Secure is left.
  EXPECT_EQ(plain.Requests()[0].Header("Cookie"), "pub=2");
}

}  // namespace
