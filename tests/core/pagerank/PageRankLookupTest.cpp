#include <gtest/gtest.h>

#include <string>

#include "core/pagerank/PageRank.h"
#include "core/pagerank/RankStore.h"
#include "core/pagerank/ToolbarChecksum.h"
#include "support/OneAtATime.h"
#include "support/NetTestUtil.h"
#include "support/ScratchFolder.h"
#include "support/TestServer.h"

using corvenna::test::GetPageRank;
using corvenna::TPageRankCalc;
using corvenna::test::Action;
using corvenna::test::QuickSettings;
using corvenna::test::Request;
using corvenna::test::TestServer;

namespace {

struct AnswerCase {
  const char* name;
  Action answer;
  std::string rank;
};

class GetPageRankAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(GetPageRankAnswer, ReadsTheTextAfterTheLastColon) {
  TestServer server;
  server.Handle([](const Request&) { return GetParam().answer; });
  EXPECT_EQ(GetPageRank("http://example.com/", server.Url(""), QuickSettings()), GetParam().rank);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetPageRankAnswer,
    ::testing::Values(AnswerCase{"Ten", Action::Ok("Rank_1:1:10"), "10"},
                      AnswerCase{"Zero", Action::Ok("Rank_1:1:0"), "0"},
                      AnswerCase{"BareDigit", Action::Ok("7"), "7"},
                      AnswerCase{"CrLfAround", Action::Ok("\r\n  Rank_1:1:4 \r\n"), "4"},
                      AnswerCase{"BlankAfterColon", Action::Ok("Rank_1:1: 5\t"), "5"},
                      AnswerCase{"NotANumber", Action::Ok("x:ab"), "ab"},
                      AnswerCase{"EndsInColon", Action::Ok("Rank_1:1:"), "0"},
                      AnswerCase{"ThreeCharacters", Action::Ok("Rank_1:1:100"), "0"},
                      AnswerCase{"LongBody", Action::Ok(std::string(5000, 'x')), "0"},
                      AnswerCase{"Empty", Action::Ok(""), "0"},
                      AnswerCase{"ErrorPageWithoutColon",
                                 Action::Http(404, "<html><body>Not Found</body></html>"), "0"},
                      AnswerCase{"ShortErrorPage", Action::Http(403, "no"), "no"},
                      AnswerCase{"Reset", Action::ResetNow(), "0"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(GetPageRank, AsksForTheToolbarQueryWithTheBrowserAgent) {
  TestServer server;
  server.Handle([](const Request&) { return Action::Ok("Rank_1:1:3"); });
  const std::string url = " http://www.example.com/a page?x=1 ";
  EXPECT_EQ(GetPageRank(url, server.Url(""), QuickSettings()), "3");
  ASSERT_EQ(server.RequestCount(), 1u);
  const Request request = server.Requests()[0];
  EXPECT_EQ(request.target, TPageRankCalc::BuildQuery(url));
  EXPECT_EQ(request.Header("User-Agent"),
            "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1.7) Gecko/20070914 "
            "Firefox/2.0.0.7");
}

// The toolbar service never learns the user name and password of an address that logs in.
TEST(GetPageRank, QueryLeavesOutUserAndPassword) {
  TestServer server;
  server.Handle([](const Request&) { return Action::Ok("Rank_1:1:3"); });
  EXPECT_EQ(GetPageRank("http://alice:S3cret@www.example.com/p", server.Url(""), QuickSettings()),
            "3");
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].target, TPageRankCalc::BuildQuery("http://www.example.com/p"));
}

TEST(GetPageRank, RefusedConnectionGivesZero) {
  const std::string host = "http://127.0.0.1:" + std::to_string(TestServer::UnusedPort());
  EXPECT_EQ(GetPageRank("http://example.com/", host, QuickSettings()), "0");
}

TEST(GetPageRank, DefaultHostIsTheBuiltInService) {
  EXPECT_EQ(std::string(corvenna::PageRankHost).rfind("http://", 0), 0u);
  EXPECT_NE(std::string(corvenna::PageRankHost).back(), '/');
}

// The toolbar service stays the first source; the imported ranks answer only when it gives no
// rank, and without them every case reads as before.
struct FallbackCase {
  const char* name;
  Action answer;
  const char* url;
  std::string withRanks;
  std::string withoutRanks;
};

class GetPageRankWithRanks : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(GetPageRankWithRanks, AsksTheToolbarFirst) {
  TestServer server;
  server.Handle([](const Request&) { return GetParam().answer; });
  corvenna::test::ScratchFolder folder;
  corvenna::RankStoreBuilder builder;
  builder.Add("example.co.uk", 100);
  corvenna::InstallRankStore(builder, folder.File("ranks.store"), {});
  const auto ranks = corvenna::RankStore::Open(folder.File("ranks.store"));
  const FallbackCase& row = GetParam();
  EXPECT_EQ(GetPageRank(row.url, server.Url(""), QuickSettings(), ranks.get()), row.withRanks);
  EXPECT_EQ(GetPageRank(row.url, server.Url(""), QuickSettings()), row.withoutRanks);
}

constexpr const char* kRanked = "http://www.shop.example.co.uk/page";

INSTANTIATE_TEST_SUITE_P(
    Cases, GetPageRankWithRanks,
    ::testing::Values(
        FallbackCase{"ToolbarRank", Action::Ok("Rank_1:1:4"), kRanked, "4", "4"},
        FallbackCase{"ToolbarZeroIsARank", Action::Ok("Rank_1:1:0"), kRanked, "0", "0"},
        FallbackCase{"ShortRemainderIsARank", Action::Http(403, "no"), kRanked, "no", "no"},
        FallbackCase{"EmptyAnswer", Action::Ok(""), kRanked, "8", "0"},
        FallbackCase{"NothingAfterTheColon", Action::Ok("Rank_1:1:"), kRanked, "8", "0"},
        FallbackCase{"ThreeCharacters", Action::Ok("Rank_1:1:100"), kRanked, "8", "0"},
        FallbackCase{"ErrorPage", Action::Http(404, "<html><body>Not Found</body></html>"), kRanked,
                     "8", "0"},
        FallbackCase{"Reset", Action::ResetNow(), kRanked, "8", "0"},
        FallbackCase{"NotInTheRanks", Action::Ok(""), "http://example.org/", "0", "0"},
        FallbackCase{"IpAddress", Action::Ok(""), "http://127.0.0.1/", "0", "0"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
