#include <gtest/gtest.h>

#include <string>

#include "core/pagerank/PageRank.h"
#include "core/pagerank/ToolbarChecksum.h"
#include "support/NetTestUtil.h"
#include "support/TestServer.h"

using corvenna::GetPageRank;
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

TEST(GetPageRank, RefusedConnectionGivesZero) {
  const std::string host = "http://127.0.0.1:" + std::to_string(TestServer::UnusedPort());
  EXPECT_EQ(GetPageRank("http://example.com/", host, QuickSettings()), "0");
}

TEST(GetPageRank, DefaultHostIsTheBuiltInService) {
  EXPECT_EQ(std::string(corvenna::PageRankHost).rfind("http://", 0), 0u);
  EXPECT_NE(std::string(corvenna::PageRankHost).back(), '/');
}

}  // namespace
