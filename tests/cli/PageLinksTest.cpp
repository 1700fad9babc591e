// corvenna-check's JSON Lines list every link to Your URL a read page holds (here: any page of
// its host), with their count; a row whose page was not read lists none.
#include <QTest>
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/BuildPaths.h"
#include "support/ProgramRun.h"
#include "support/TestServer.h"

using corvenna::test::Action;
using corvenna::test::Request;
using corvenna::test::TestServer;

namespace corvenna {
namespace {

class PageLinksTest : public QObject {
  Q_OBJECT

 private slots:
  void eachReadPageListsItsLinks() {
    TestServer server;
    const std::map<std::string, std::string> pages = {
        {"/three",
         "<p><a href=\"http://my.test/\" rel=\"nofollow ugc\">First</a>"
         "<a href=\"http://other.test/\">between</a>"
         "<a href=\"https://user:secret@my.test/&amp;b\"><img alt=\"Second\"></a>"
         "<a href=\"//my.test/c\">Third</a>"},
        {"/one", "<a href=\"http://my.test/\">only</a>"},
        {"/none", "<a href=\"http://other.test/\">x</a>"}};
    server.Handle([&](const Request& r) {
      const auto it = pages.find(r.Path());
      return it == pages.end() ? Action::Http(404) : Action::Ok(it->second);
    });
    QByteArray list;
    for (const char* path : {"/three", "/one", "/none", "/gone"})
      list += QByteArray::fromStdString(server.Url(path)) + "\n";
    const test::ProgramOutcome outcome =
        test::RunProgram(test::CheckBinary(),
                         {"--target", "http://my.test/", "--match", "host", "--jsonl", "-",
                          "--pagerank-host", QString::fromStdString(server.Url(""))},
                         list);
    QCOMPARE(outcome.status, 0);
    std::map<std::string, nlohmann::ordered_json> rows;
    for (const QByteArray& line : outcome.out.trimmed().split('\n')) {
      const auto row = nlohmann::ordered_json::parse(line.toStdString());
      rows[row.at("backlink_url").get<std::string>().substr(server.Url("").size())] = row;
    }
    QCOMPARE(rows.size(), std::size_t{4});

    const auto three = rows.at("/three");
    QCOMPARE(three.at("link_count").get<int>(), 3);
    const auto link = [](const char* href, const char* anchor, const char* rel) {
      return nlohmann::ordered_json{{"href", href}, {"anchor_text", anchor}, {"rel", rel}};
    };
    const nlohmann::ordered_json expected = {link("http://my.test/", "first", "nofollow ugc"),
                                             link("https://user:***@my.test/&b", "second", ""),
                                             link("//my.test/c", "third", "")};
    QCOMPARE(QString::fromStdString(three.at("links").dump()),
             QString::fromStdString(expected.dump()));
    // The six cells still show the first link.
    QCOMPARE(three.at("anchor_text").get<std::string>(), std::string("first"));
    QCOMPARE(three.at("do_follow").get<std::string>(), std::string("No"));
    // The links come after the row's own link's details and before its indexability.
    std::vector<std::string> keys;
    for (const auto& [key, value] : three.items()) keys.push_back(key);
    const auto at = [&](const char* key) { return std::find(keys.begin(), keys.end(), key); };
    QVERIFY(at("rel") < at("links"));
    QVERIFY(at("links") + 1 == at("link_count"));
    QVERIFY(at("link_count") < at("indexable"));

    const auto one = rows.at("/one");
    QCOMPARE(one.at("link_count").get<int>(), 1);
    QCOMPARE(one.at("links").size(), std::size_t{1});
    QCOMPARE(one.at("links")[0].at("anchor_text").get<std::string>(), std::string("only"));

    const auto none = rows.at("/none");
    QCOMPARE(none.at("outcome").get<std::string>(), std::string("link-missing"));
    QCOMPARE(none.at("link_count").get<int>(), 0);
    QVERIFY(none.at("links").empty());

    const auto gone = rows.at("/gone");
    QCOMPARE(gone.at("outcome").get<std::string>(), std::string("page-gone"));
    QVERIFY(!gone.contains("links"));
    QVERIFY(!gone.contains("link_count"));
  }
};

}  // namespace
}  // namespace corvenna

QTEST_GUILESS_MAIN(corvenna::PageLinksTest)
#include "PageLinksTest.moc"
