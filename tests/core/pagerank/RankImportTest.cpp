/*
 * Runs ImportRanks on gzip files and on answers from a local HTTP server, then checks what the
 * installed store says or, for bad input, which message the failure carries. The case tables build
 * their bytes in memory; ImportFixture writes file input into a scratch folder that already holds
 * an installed store. Good input must replace that store, while ExpectRefused compares it with the
 * bytes saved by the fixture's constructor, so a refusal also proves that nothing was overwritten
 * or left behind. One test drives DomainRanksReader directly to control how the input is cut into
 * pieces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/pagerank/DomainRanksReader.h"
#include "core/pagerank/RankImport.h"
#include "core/pagerank/RankStore.h"
#include "support/DomainRanksFile.h"
#include "support/NetTestUtil.h"
#include "support/ScratchFolder.h"
#include "support/TestServer.h"

using corvenna::ImportRanks;
using corvenna::RankImportError;
using corvenna::RankImportOptions;
using corvenna::RankImportProgress;
using corvenna::RankImportSummary;
using corvenna::RankStore;
using corvenna::test::Action;
using corvenna::test::DomainRanksText;
using corvenna::test::Gzip;
using corvenna::test::QuickSettings;
using corvenna::test::RankLine;
using corvenna::test::ReadBytes;
using corvenna::test::ScratchFolder;
using corvenna::test::SyntheticDomain;
using corvenna::test::SyntheticDomainRanks;
using corvenna::test::TestServer;
using corvenna::test::WriteBytes;

namespace {

// Each position is a hundred times the one before, so none but the first equals its line's number:
// example.net is the fourth domain but must be found at 1,000,000. It also shows that a keep of 10
// limits the lines read and not the positions.
const std::vector<RankLine> kLines = {{"example.com", 1},
                                      {"example.co.uk", 100},
                                      {"example.org", 10'000},
                                      {"example.net", 1'000'000}};

// A header and 2000 domains, 2001 lines of text in all. The damage cases below expect that line
// number in their messages, so changing the count here means changing it there too.
const std::string kGood = Gzip(SyntheticDomainRanks(2000));

// A folder with a store already installed, so every failure can show that it survived.
class ImportFixture {
 public:
  // Installs a first store through the import itself and saves its bytes as the reference for
  // ExpectPreviousStore. The store lies two folders down, apart from the source files, so that
  // counting the entries of its folder finds only what the import put there.
  ImportFixture() : storePath_(folder_.File("data/corvenna/domain-ranks.store")) {
    // None of the good cases holds this domain, so a successful import that still answers it would
    // have merged with the old store instead of replacing it.
    WriteBytes(folder_.File("previous.gz"), Gzip(DomainRanksText({{"previous.example", 42}})));
    ImportRanks(folder_.File("previous.gz"), storePath_, Options());
    previous_ = ReadBytes(storePath_);
  }

  // Static because the constructor calls it too, and because ExpectRefused uses it as a default
  // argument, where no object's members may be used. Of the quick network settings only the total
  // limit is replaced, with one minute.
  static RankImportOptions Options(std::uint64_t keep = corvenna::kDefaultRankKeep) {
    RankImportOptions options;
    options.keep = keep;
    options.fetch = QuickSettings();
    options.fetch.totalTimeout = std::chrono::seconds{60};
    return options;
  }

  // The file name is fixed: a second call in the same test overwrites the first source, and
  // ImportsFile expects exactly this name as the release's sourceName.
  std::string Source(const std::string& bytes) const {
    const std::string path = folder_.File("ranks.txt.gz");
    WriteBytes(path, bytes);
    return path;
  }

  // The previous store is there, byte for byte, and nothing else was left in its folder.
  void ExpectPreviousStore() const {
    // Comparing bytes rather than lookups also catches a store that was rewritten with the same
    // content but, for example, another release record.
    EXPECT_EQ(ReadBytes(storePath_), previous_);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(folder_.File("data/corvenna"))) {
      ++files;
    }
    // The one entry is the store itself; a temporary file left by a failed import would make it
    // two.
    EXPECT_EQ(files, 1u);
  }

  // Runs the import expecting a failure whose message holds `message`.
  void ExpectRefused(const std::string& source, const std::string& message,
                     const RankImportOptions& options = Options()) const {
    // ADD_FAILURE records the failure and carries on, so the old store is compared even when the
    // import wrongly succeeds. Catching std::exception lets one helper serve file, format and
    // network failures, whatever their own types.
    try {
      ImportRanks(source, storePath_, options);
      ADD_FAILURE() << "the import succeeded";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
    ExpectPreviousStore();
  }

  const std::string& StorePath() const { return storePath_; }

 private:
  // Must stay declared before storePath_: members are built in the order of their declaration, and
  // the path is taken from this folder.
  ScratchFolder folder_;
  std::string storePath_;
  std::string previous_;
};

struct GoodCase {
  const char* name;
  std::string bytes;
  std::uint64_t keep;
  std::uint64_t lines;
  std::uint64_t skipped;
  std::map<std::string, std::optional<std::uint32_t>> positions;
};

// Plain joining is enough, since the gzip format lets members follow one another and their
// contents read as one text.
std::string Concatenated(const std::string& a, const std::string& b) {
  return a + b;
}

class ImportsFile : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ImportsFile, AndLooksUpItsDomains) {
  ImportFixture fixture;
  const GoodCase& row = GetParam();
  const RankImportSummary summary =
      ImportRanks(fixture.Source(row.bytes), fixture.StorePath(), ImportFixture::Options(row.keep));
  EXPECT_EQ(summary.lines, row.lines);
  EXPECT_EQ(summary.skipped, row.skipped);
  EXPECT_EQ(summary.release.sourceName, "ranks.txt.gz");
  const auto store = RankStore::Open(fixture.StorePath());
  // Compared with the summary's own domain count and not with its lines, because skipped and
  // repeated lines add no domain.
  EXPECT_EQ(store->DomainCount(), summary.store.domains);
  EXPECT_FALSE(store->Position("previous.example"));
  for (const auto& [domain, position] : row.positions) {
    // Both sides are optionals, so one comparison covers a found position as well as an expected
    // absence.
    EXPECT_EQ(store->Position(domain), position) << domain;
  }
}

// The ending follows the last line too, which is why the case without a final line break spells
// out its text instead of calling this.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// Domains stand reversed in the file, so com.example is asked for as example.com and the reversed
// form must not be found. With the columns in another order the answers 3 and 9 come from the
// harmonic column, not 5 and 1 from the one beside it. The two gzip members part in the middle of
// a domain, which must be joined again. The literal with the umlaut is split because the c of
// "cher" would otherwise be read as another digit of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportsFile,
    ::testing::Values(
        GoodCase{"Current",
                 Gzip(DomainRanksText(kLines)),
                 10,
                 4,
                 0,
                 {{"example.com", 1},
                  {"example.co.uk", 100},
                  {"example.net", 1'000'000},
                  {"com.example", std::nullopt}}},
        GoodCase{"OlderWithoutHostCount",
                 Gzip(DomainRanksText(kLines, false)),
                 10,
                 4,
                 0,
                 {{"example.org", 10'000}}},
        GoodCase{"ColumnsInAnotherOrder",
                 Gzip(Lines({"#host_rev\t#pr_pos\t#harmonicc_pos", "com.example\t5\t3",
                             "uk.co.example\t1\t9"})),
                 10,
                 2,
                 0,
                 {{"example.com", 3}, {"example.co.uk", 9}}},
        GoodCase{"BlankSeparatedHeader",
                 Gzip(Lines({"#harmonicc_pos #harmonicc_val #pr_pos #pr_val #host_rev #n_hosts",
                             "7\t1.0\t7\t0.1\tcom.example\t3"})),
                 10,
                 1,
                 0,
                 {{"example.com", 7}}},
        GoodCase{"CrLfLinesAndBlankLines",
                 Gzip(Lines({"#harmonicc_pos\t#host_rev", "1\tcom.example", "", "2\torg.example"},
                            "\r\n")),
                 10,
                 2,
                 0,
                 {{"example.com", 1}, {"example.org", 2}}},
        GoodCase{"NoFinalLineBreak",
                 Gzip("#harmonicc_pos\t#host_rev\n1\tcom.example"),
                 10,
                 1,
                 0,
                 {{"example.com", 1}}},
        GoodCase{"TwoGzipMembers",
                 Concatenated(Gzip("#harmonicc_pos\t#host_rev\n1\tcom.exa"),
                              Gzip("mple\n2\torg.example\n")),
                 10,
                 2,
                 0,
                 {{"example.com", 1}, {"example.org", 2}}},
        // The rest of the file is never read, so even a broken tail does not matter.
        GoodCase{"KeepStopsReading",
                 kGood.substr(0, kGood.size() / 2),
                 10,
                 10,
                 0,
                 {{SyntheticDomain(10), 10}, {SyntheticDomain(11), std::nullopt}}},
        GoodCase{"UpperCaseAndScript",
                 Gzip(Lines({"#harmonicc_pos\t#host_rev", "1\tCOM.Example",
                             "2\tde.b\xC3\xBC"
                             "cher"})),
                 10,
                 2,
                 0,
                 {{"example.com", 1}, {"xn--bcher-kva.de", 2}}},
        GoodCase{"DuplicateKeepsTheBetterLine",
                 Gzip(Lines({"#harmonicc_pos\t#host_rev", "4\tcom.example", "9\tcom.example"})),
                 10,
                 2,
                 0,
                 {{"example.com", 4}}},
        GoodCase{"NoHostNameSkipped",
                 Gzip(Lines({"#harmonicc_pos\t#host_rev", "1\tcom.exa mple", "2\tcom.example"})),
                 10,
                 2,
                 1,
                 {{"example.com", 2}}}),
    [](const auto& row) { return std::string(row.param.name); });

// One input the import must refuse. The message is only a part of the expected error text, so
// wording around it may change.
struct DamagedCase {
  const char* name;
  std::string bytes;
  const char* message;
};

class RefusesFile : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(RefusesFile, KeepsThePreviousStoreAndSaysWhy) {
  ImportFixture fixture;
  fixture.ExpectRefused(fixture.Source(GetParam().bytes), GetParam().message);
}

// Works on its own copy, so the shared kGood stays intact. XOR with a nonzero value changes the
// byte whatever it was; the index must lie inside the string.
std::string Flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesFile,
    ::testing::Values(
        DamagedCase{"Empty", "", "the file is empty"},
        DamagedCase{"NotGzip", DomainRanksText(kLines), "not a gzip file"},
        DamagedCase{"WrongHeader", Gzip("domain\trank\nexample.com\t1\n"),
                    "not a domain-ranks file"},
        DamagedCase{"HeaderOnly", Gzip(corvenna::test::kRanksHeader), "holds no domains"},
        DamagedCase{"CutShort", kGood.substr(0, kGood.size() / 2), "cut short"},
        DamagedCase{"WrongChecksum", Flipped(kGood, kGood.size() - 8),
                    "the compressed data is damaged after line 2001 (incorrect checksum)"},
        DamagedCase{"GarbageAfterTheEnd", kGood + "garbage",
                    "damaged after line 2001 (bytes that are not gzip data after the end"},
        DamagedCase{"MissingField",
                    Gzip(std::string(corvenna::test::kRanksHeader) + "1\t2.0\t1\t0.1\tcom.a\n"),
                    "line 2 has 5 tab-separated fields where the header names 6"},
        DamagedCase{"PositionNotANumber", Gzip("#harmonicc_pos\t#host_rev\nfirst\tcom.example\n"),
                    "the position \"first\" is not a whole number"},
        DamagedCase{"PositionZero", Gzip("#harmonicc_pos\t#host_rev\n0\tcom.example\n"),
                    "is not a whole number from 1 up"},
        DamagedCase{"EndlessLine", Gzip("#harmonicc_pos\t#host_rev\n" + std::string(3u << 20, 'a')),
                    "longer than"}),
    [](const auto& row) { return std::string(row.param.name); });

// Files and downloads cut the input anywhere: inside the gzip header, a member's end, a line.
TEST(DomainRanksReader, ReadsTheSameWhateverThePieces) {
  const std::string text = SyntheticDomainRanks(3000);
  // Two members, so that pieces also straddle the end of one and the header of the next. The text
  // must be at least 70,001 bytes long, or the second substr throws; keep that in mind when
  // lowering the number of domains.
  const std::string bytes = Gzip(text.substr(0, 70'001)) + Gzip(text.substr(70'001));
  // Single bytes cut at every possible place, 7 drifts across the boundaries, and the last size
  // hands over everything in one call.
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{7}, std::size_t{4096}, bytes.size()}) {
    ScratchFolder folder;
    corvenna::RankStoreBuilder builder;
    {
      // The inner block ends the reader, which fills the builder, before the builder is installed.
      corvenna::DomainRanksReader reader(corvenna::kDefaultRankKeep, builder);
      for (std::size_t at = 0; at < bytes.size(); at += piece) {
        // The last piece may be shorter than the others, hence the minimum. Feed must ask for more
        // even after the final piece, as 3000 lines do not reach the keep limit.
        ASSERT_TRUE(reader.Feed(bytes.data() + at, std::min(piece, bytes.size() - at)));
      }
      // The end of input is known only to the caller, so Finish has to follow the last Feed before
      // the line count is final.
      reader.Finish();
      EXPECT_EQ(reader.Lines(), 3000u) << "pieces of " << piece;
    }
    corvenna::InstallRankStore(builder, folder.File("ranks.store"), {});
    const auto store = RankStore::Open(folder.File("ranks.store"));
    for (std::uint64_t i = 1; i <= 3000; ++i) {
      ASSERT_EQ(store->Position(SyntheticDomain(i)), i) << "pieces of " << piece;
    }
  }
}

TEST(RankImport, MissingFileSaysSo) {
  ImportFixture fixture;
  fixture.ExpectRefused("/nonexistent/ranks.txt.gz", "cannot open /nonexistent/ranks.txt.gz");
}

TEST(RankImport, CancelStopsAndKeepsThePreviousStore) {
  ImportFixture fixture;
  // Set before the import begins, so the outcome does not hang on timing. The options hold only
  // its address, so the flag has to outlive the call. The source is a local file: the flag in the
  // fetch settings must stop that too, not just downloads.
  std::atomic<bool> cancel{true};
  RankImportOptions options = ImportFixture::Options();
  options.fetch.cancel = &cancel;
  fixture.ExpectRefused(fixture.Source(kGood), "cancelled", options);
}

TEST(RankImport, ReportsProgressUpToTheFileSize) {
  ImportFixture fixture;
  const std::string bytes = Gzip(SyntheticDomainRanks(200'000));
  RankImportOptions options = ImportFixture::Options();
  std::vector<RankImportProgress> seen;
  options.progress = [&seen](const RankImportProgress& p) { seen.push_back(p); };
  ImportRanks(fixture.Source(bytes), fixture.StorePath(), options);
  // More than one report is needed for the comparisons below to check anything, and an empty
  // vector would make back() undefined.
  ASSERT_GT(seen.size(), 1u);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    // Equal neighbours are allowed, since input can be read without completing a line.
    EXPECT_GE(seen[i].bytesRead, seen[i - 1].bytesRead);
    EXPECT_GE(seen[i].lines, seen[i - 1].lines);
  }
  // Bytes are counted in the compressed file, lines in the text that comes out of it; the last
  // report must have reached the end of both.
  EXPECT_EQ(seen.back().bytesRead, bytes.size());
  EXPECT_EQ(seen.back().bytesTotal, bytes.size());
  EXPECT_EQ(seen.back().lines, 200'000u);
  EXPECT_EQ(seen.back().keep, corvenna::kDefaultRankKeep);
}

// ---- through the local server -----------------------------------------------------------------

constexpr const char* kReleaseName = "cc-main-2025-sep-oct-nov-domain-ranks.txt.gz";
constexpr const char* kLastModified = "Last-Modified: Mon, 01 Dec 2025 00:00:00 GMT";
// The time in the header above as seconds since the Unix epoch; change the two together.
constexpr std::int64_t kLastModifiedTime = 1764547200;

std::string ReleasePath() {
  return std::string("/projects/") + kReleaseName;
}

TEST(RankImportServer, KeepStopsTheDownloadEarly) {
  const std::string bytes = Gzip(SyntheticDomainRanks(300'000));
  TestServer server;
  // The answer goes out in pieces of 64 KiB with 20 ms between them, so the time taken shows how
  // much of it was waited for.
  server.Answer(ReleasePath(),
                Action::Http(200, bytes).Drip(64 * 1024, std::chrono::milliseconds{20}));
  ImportFixture fixture;
  // Taken after the fixture is built, because its constructor runs an import of its own.
  const auto start = std::chrono::steady_clock::now();
  const RankImportSummary summary =
      ImportRanks(server.Url(ReleasePath()), fixture.StorePath(), ImportFixture::Options(1000));
  EXPECT_EQ(summary.lines, 1000u);
  // All of it would take 20 ms for each of its many pieces.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{2});
  EXPECT_EQ(RankStore::Open(fixture.StorePath())->Position(SyntheticDomain(1000)), 1000u);
}

// The answer is a function of the good bytes, so each case decides how much of them to send and
// how the connection ends.
struct BrokenDownload {
  const char* name;
  std::function<Action(const std::string& bytes)> answer;
  const char* message;
};

class RefusesDownload : public ::testing::TestWithParam<BrokenDownload> {};

TEST_P(RefusesDownload, KeepsThePreviousStoreAndSaysWhy) {
  const std::string bytes = kGood;
  TestServer server;
  server.Answer(ReleasePath(), GetParam().answer(bytes));
  ImportFixture fixture;
  fixture.ExpectRefused(server.Url(ReleasePath()), GetParam().message);
}

// Promises the given length whatever body follows, so a connection closed after half of it breaks
// the promise in a way the client can notice.
std::string Head(std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesDownload,
    ::testing::Values(
        BrokenDownload{"ClosedMidway",
                       [](const std::string& b) {
                         return Action::Raw(Head(b.size()) + b.substr(0, b.size() / 2));
                       },
                       "cut short"},
        BrokenDownload{"ResetMidway",
                       [](const std::string& b) {
                         // A reset reaches the client as a connection error, so the message speaks
                         // of the download; the orderly close in the case before it is reported as
                         // a file cut short.
                         return Action::Raw(Head(b.size()) + b.substr(0, b.size() / 2),
                                            Action::Then::Reset);
                       },
                       "cannot download"},
        BrokenDownload{"ClosedMidwayWithoutLength",
                       [](const std::string& b) {
                         // Without a length, closing the connection is the normal end of an HTTP
                         // body. The transfer looks complete, and only the unfinished gzip stream
                         // reveals the missing half.
                         return Action::Raw("HTTP/1.1 200 OK\r\n\r\n" + b.substr(0, b.size() / 2));
                       },
                       "cut short"},
        BrokenDownload{"NotFound",
                       [](const std::string&) { return Action::Http(404, "no such file"); }, "404"},
        BrokenDownload{"Silent", [](const std::string&) { return Action::Silence(); },
                       "no data received"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RankImportServer, RefusedConnection) {
  ImportFixture fixture;
  fixture.ExpectRefused("http://127.0.0.1:" + std::to_string(TestServer::UnusedPort()) + "/r.gz",
                        "cannot download");
}

TEST(RankImportServer, OverHttpsWithRedirect) {
  TestServer server(TestServer::Tls::Trusted);
  server.Answer("/latest", Action::Redirect(ReleasePath()));
  server.Answer(ReleasePath(), Action::Http(200, Gzip(DomainRanksText(kLines)), {kLastModified}));
  ImportFixture fixture;
  RankImportOptions options = ImportFixture::Options();
  // The client checks the server's certificate against this file.
  options.fetch.caFile = corvenna::test::TestCertificates::CaFile();
  const RankImportSummary summary =
      ImportRanks(server.Url("/latest"), fixture.StorePath(), options);
  EXPECT_EQ(summary.lines, 4u);
  // The name comes from the address that was asked for, not from the redirect's target, while the
  // time comes from the final answer, the only one given a Last-Modified header.
  EXPECT_EQ(summary.release.sourceName, "latest");
  EXPECT_EQ(summary.release.sourceTime, kLastModifiedTime);
  EXPECT_EQ(RankStore::Open(fixture.StorePath())->Position("example.co.uk"), 100u);
}

}  // namespace
