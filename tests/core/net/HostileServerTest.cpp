// Servers that misbehave on purpose: endless, slow, oversized, malformed, compressed or silent
// answers. Each one must end in an error, empty text or the bytes that came, quickly and within
// bounded memory, and the check of the page in "not found" unless the link's bytes arrived whole.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/net/PageFetcher.h"
#include "core/net/TextFetcher.h"
#include "support/OneAtATime.h"
#include "support/NetTestUtil.h"
#include "support/ProcessStatus.h"
#include "support/TestServer.h"

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace corvenna {
namespace {

using test::FetchPage;
using test::GetUrlText;

using test::Action;
using test::Handler;
using test::Request;
using test::TestServer;
using Clock = std::chrono::steady_clock;

constexpr const char* kTarget = "http://me.example/";
const std::string kLink = "<a href=\"http://me.example/\">me</a>";

// Small bounds so that every row ends in a few seconds; the CA lets the TLS row fail on the host
// name alone.
FetchSettings HostileSettings() {
  FetchSettings s;
  s.connectTimeout = 2000ms;
  s.idleTimeout = 500ms;
  s.totalTimeout = 3000ms;
  s.maxBodyBytes = 256 * 1024;
  return test::TrustTestCa(s);
}
// No fetch may outlast its total bound by more than this.
constexpr auto kSlack = 2000ms;

// ---- compressed bodies ----------------------------------------------------------------------

// Compresses `copies` times `text` with zlib; windowBits 31 gives gzip framing, 15 the zlib framing
// that HTTP calls deflate. Fed in pieces, so a bomb is made without holding its decoded size.
std::string Compress(const std::string& text, std::size_t copies, int windowBits) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out;
  char buffer[64 * 1024];
  for (std::size_t i = 0; i < copies; ++i) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    const int flush = i + 1 == copies ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      rc = deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }
  deflateEnd(&z);
  return out;
}

std::string Gzip(const std::string& text) {
  return Compress(text, 1, 31);
}
// A few KB of gzip whose decoded size is `decodedBytes` of blanks, behind a link.
std::string GzipBomb(std::size_t decodedBytes) {
  const std::string block(64 * 1024, ' ');
  return Compress(kLink + block, decodedBytes / block.size(), 31);
}

std::string Encoded(const std::string& coding, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Encoding: " + coding +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Chunk(const std::string& data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

const std::string kUntilClose = "HTTP/1.1 200 OK\r\n\r\n";
const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

Handler Always(Action action) {
  return [action](const Request&) { return action; };
}

// ---- the table ------------------------------------------------------------------------------

struct HostileCase {
  const char* name;
  Handler server;
  // FetchPage either throws (`detail` is part of the message, maybe empty) or returns exactly
  // `detail`.
  bool throws;
  std::string detail;
  // The page check's verdict on the same page: the link found or not.
  bool found;
  TestServer::Tls tls = TestServer::Tls::None;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileServer : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileServer, EndsInTimeWithAClearOutcome) {
  const HostileCase& c = GetParam();
  TestServer server(c.tls);
  server.Handle(c.server);
  const FetchSettings settings = HostileSettings();
  const auto bound = settings.totalTimeout + kSlack;

  auto start = Clock::now();
  if (c.throws) {
    try {
      const std::string text = FetchPage(server.Url("/page"), settings);
      ADD_FAILURE() << "no error; text of " << text.size() << " bytes";
    } catch (const FetchError& e) {
      RecordProperty("error", e.what());
      EXPECT_NE(std::string(e.what()).find(c.detail), std::string::npos) << e.what();
    }
  } else {
    EXPECT_EQ(FetchPage(server.Url("/page"), settings), c.detail);
  }
  RecordProperty(
      "fetch_ms",
      static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
  EXPECT_LT(Clock::now() - start, bound);

  start = Clock::now();
  const PageVerdict verdict =
      test::CheckPage(server.Url("/page"), kTarget, settings, RetrySettings{{}, {}});
  EXPECT_LT(Clock::now() - start, bound);
  EXPECT_EQ(verdict.link.found, c.found);
  EXPECT_EQ(verdict.link.anchorText, c.found ? "me" : "");
  EXPECT_FALSE(verdict.link.nofollow);
}

const std::string kPage = "<p>" + kLink + "</p>\r\n";
const std::string kFiller(16384, 'x');
// 16 MiB of decoded text in about 16 KB.
const std::string kBomb = GzipBomb(16u << 20);

Handler Sends(std::string raw, Action::Then then = Action::Then::Close) {
  return Always(Action::Raw(std::move(raw), then));
}
Handler Streams(std::string head, std::string piece, std::chrono::milliseconds pause = 0ms) {
  return Always(Action::Endless(std::move(head), std::move(piece), pause));
}
// A 200 answer with the given header lines (each ending in CR LF) and body.
std::string Ok200(const std::string& headers, const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" + headers + "\r\n" + body;
}
std::string Length(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n";
}

HostileCase Fails(const char* name, Handler server, std::string messagePart = {},
                  TestServer::Tls tls = TestServer::Tls::None) {
  return {name, std::move(server), true, std::move(messagePart), false, tls};
}
HostileCase Gives(const char* name, Handler server, std::string text, bool found) {
  return {name, std::move(server), false, std::move(text), found};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileServer,
    ::testing::Values(
        Fails("EndlessBody", Streams(kUntilClose + kLink, kFiller), "larger than"),
        Fails("EndlessChunkedBody", Streams(kChunked + Chunk(kLink), Chunk(kFiller)),
              "larger than"),
        Fails("DripSlowerThanTheIdleBound", Streams(kUntilClose + kLink, "x", 1500ms),
              "no data received"),
        Fails("DripJustFastEnoughRunsIntoTheTotalBound", Streams(kUntilClose + kLink, "x", 100ms),
              "longer than"),
        Fails("MegabyteHeaderLine",
              Sends(Ok200("X-Big: " + std::string(1 << 20, 'h') + "\r\n" + Length(kPage), kPage))),
        Fails("EndlessHeaders", Streams("HTTP/1.1 200 OK\r\n", "X-More: header line\r\n")),
        Fails("EndlessInterimAnswers", Streams("", "HTTP/1.1 100 Continue\r\n\r\n")),
        Fails("NulInAHeader", Sends(Ok200("X-A: a\0b\r\n"s + Length(kPage), kPage))),
        Fails("StatusCodeOverflows",
              Sends("HTTP/1.1 99999999999999999999 OK\r\n" + Length(kPage) + "\r\n" + kPage)),
        Fails("InvalidChunkSize", Sends(kChunked + "zz\r\n" + kPage + "\r\n0\r\n\r\n")),
        Fails("ChunkSizeOverflows",
              Sends(kChunked + "fffffffffffffffffffff\r\n" + kPage + "\r\n0\r\n\r\n")),
        Gives("RedirectLoop", Always(Action::Redirect("/page")), "", false),
        Gives(
            "RedirectWithEndlessBody",
            [](const Request& r) {
              if (r.target == "/moved") return Action::Ok(kPage);
              return Action::Endless("HTTP/1.1 302 Found\r\nLocation: /moved\r\n\r\n", kFiller);
            },
            kPage, true),
        Fails("ErrorWithEndlessBody", Streams("HTTP/1.1 500 Oops\r\n\r\n" + kLink, kFiller),
              "HTTP 500"),
        Fails("ResetInTheMiddleOfTheBody",
              Sends(Ok200("Content-Length: 100000\r\n", kPage), Action::Then::Reset)),
        Gives("ContentLengthLongerThanTheBody", Sends(Ok200("Content-Length: 100000\r\n", kPage)),
              kPage, true),
        // curl reads an unreadable length as none, and of two lengths takes the later; either way
        // the page runs until the server closes and the bytes that came are kept.
        Gives("ContentLengthOverflows",
              Sends(Ok200("Content-Length: 999999999999999999999\r\n", kPage)), kPage, true),
        Gives("ConflictingContentLengths",
              Sends(Ok200("Content-Length: 5\r\nContent-Length: 50\r\n", kPage)), kPage, true),
        Gives("GzipAlthoughIdentityWasAsked", Sends(Encoded("gzip", Gzip(kPage))), kPage, true),
        Gives("DeflateAlthoughIdentityWasAsked", Sends(Encoded("deflate", Compress(kPage, 1, 15))),
              kPage, true),
        Gives("GzipInsideGzip", Sends(Encoded("gzip, gzip", Gzip(Gzip(kPage)))), kPage, true),
        Fails("HundredStackedEncodings",
              Sends(Encoded(Repeated("gzip, ", 99) + "gzip", Gzip(kPage)))),
        Fails("GzipBomb", Sends(Encoded("gzip", kBomb)), "larger than"),
        Fails("BrokenGzip", Sends(Encoded("gzip", "\x1f\x8b\x08 not really gzip"))),
        // A NUL is a character of the page, never its end: the link after one is found.
        Gives("NulBeforeTheLink", Always(Action::Ok("<p>text\0"s + kLink)),
              "<p>text\0"s + kLink + "\r\n", true),
        Gives("NulAfterTheLink", Always(Action::Ok(kLink + "\0\n<a href=\"http://other/\">"s)),
              kLink + "\0\r\n<a href=\"http://other/\">\r\n"s, true),
        Fails("CertificateNamesAnotherHost", Always(Action::Ok(kPage)), "",
              TestServer::Tls::OtherHost),
        Fails("AcceptsAndNeverAnswers", Always(Action::Silence()), "no data received")),
    [](const auto& row) { return std::string(row.param.name); });

// ---- GetUrlText -----------------------------------------------------------------------------

struct TextCase {
  const char* name;
  Action answer;
  std::string prefix;   // the text starts with this ...
  std::size_t maxSize;  // ... and is no longer than this
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileTextServer : public ::testing::TestWithParam<TextCase> {};

TEST_P(HostileTextServer, NeverThrowsAndEndsInTime) {
  TestServer server;
  server.Handle(Always(GetParam().answer));
  const FetchSettings settings = HostileSettings();
  const auto start = Clock::now();
  const std::string text = GetUrlText(server.Url("/tbr"), settings);
  EXPECT_LT(Clock::now() - start, settings.totalTimeout + kSlack);
  EXPECT_EQ(text.substr(0, GetParam().prefix.size()), GetParam().prefix);
  EXPECT_LE(text.size(), GetParam().maxSize);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileTextServer,
    ::testing::Values(
        // Too large fails the read as a whole: nothing is kept.
        TextCase{"EndlessBody", Action::Endless(kUntilClose + "Rank_1:1:4", kFiller), "", 0},
        // The text download asks for no coding and undoes none, so the bomb stays its few KB of
        // compressed bytes, less what the zero bytes in them cut away.
        TextCase{"GzipBomb", Action::Raw(Encoded("gzip", kBomb)), "\x1f\x8b\x08", kBomb.size()},
        TextCase{"DripSlowerThanTheIdleBound",
                 Action::Endless(kUntilClose + "Rank_1:1:4", "x", 1500ms), "Rank_1:1:4", 10},
        // About one byte each 100 ms until the 3 s bound.
        TextCase{"DripPastTheTotalBound", Action::Endless(kUntilClose + "Rank_1:1:4", "x", 100ms),
                 "Rank_1:1:4", 10 + 40},
        TextCase{"MegabyteHeaderLine",
                 Action::Raw("HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'h') +
                             "\r\n\r\nRank_1:1:4"),
                 "", 10},
        TextCase{"AcceptsAndNeverAnswers", Action::Silence(), "", 0}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- memory ---------------------------------------------------------------------------------

struct MemoryCase {
  const char* name;
  std::function<Action()> answer;
};

void PrintTo(const MemoryCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(HostileMemory, StaysWithinAFewTimesTheSizeBound) {
  if (test::kSanitized) GTEST_SKIP() << "the resident set means little under a sanitizer";
  FetchSettings settings = HostileSettings();
  settings.maxBodyBytes = 8u << 20;
  settings.totalTimeout = 10s;
  const Action answer = GetParam().answer();
  TestServer server;
  server.Handle(
      [&answer](const Request& r) { return r.target == "/small" ? Action::Ok("x") : answer; });
  // A small fetch first, so that libraries, the server's threads and curl's own buffers are in the
  // baseline but no large body is.
  EXPECT_EQ(FetchPage(server.Url("/small"), settings), "x\r\n");
  if (!test::ResetPeakResident()) GTEST_SKIP() << "the kernel cannot reset the peak resident set";
  const std::size_t baseline = static_cast<std::size_t>(test::ProcessStatus("VmRSS"));
  const auto start = Clock::now();
  EXPECT_THROW(FetchPage(server.Url("/page"), settings), FetchError);
  const auto took = Clock::now() - start;
  const std::size_t growth = static_cast<std::size_t>(test::ProcessStatus("VmHWM")) - baseline;
  RecordProperty("peak_growth_bytes", static_cast<int>(growth));
  // Unbounded reading would go on for the whole 10 s at loopback speed: gigabytes.
  EXPECT_LT(growth, 4 * settings.maxBodyBytes);
  EXPECT_LT(took, 5s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileMemory,
    ::testing::Values(
        MemoryCase{
            "EndlessBody",
            [] { return Action::Endless(kUntilClose + kLink, std::string(64 * 1024, 'x')); }},
        MemoryCase{"GzipBomb", [] { return Action::Raw(Encoded("gzip", GzipBomb(256u << 20))); }}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace corvenna
