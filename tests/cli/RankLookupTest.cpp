// The imported ranks through the batch command: an import from the local server by a separate
// corvenna-check process, then a run over pages on named hosts, which the run's settings send to
// the local server. Nothing leaves the machine.
#include <QProcessEnvironment>
#include <QTest>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "cli/CheckCommand.h"
#include "cli/CheckOptions.h"
#include "core/pagerank/RankStoreLocation.h"
#include "support/BuildPaths.h"
#include "support/DomainRanksFile.h"
#include "support/NetTestUtil.h"
#include "support/ProgramRun.h"
#include "support/ScratchFolder.h"
#include "support/TestServer.h"

using corvenna::test::Action;
using corvenna::test::Request;
using corvenna::test::TestServer;

namespace corvenna {
namespace {

constexpr const char* kTarget = "http://my.test/";
constexpr const char* kRanksPath = "/cc-main-2025-sep-oct-nov-domain-ranks.txt.gz";
constexpr const char* kBrokenRanksPath = "/broken-domain-ranks.txt.gz";

// The synthetic release: one position for each score the table below expects.
const std::vector<test::RankLine> kRanks = {
    {"example.com", 1},               // 10
    {"127.0.0.1", 2},                 // a line that looks like an address: lookups never ask for it
    {"example.org", 100},             // 8
    {"example.co.uk", 10'000},        // 5
    {"xn--bcher-kva.de", 1'000'000},  // 3
    {"example.net", 10'000'000},      // 1
};

// The lookups: pages on the local server under every kind of host, and the PageRank cell each
// must get.
struct Lookup {
  const char* name;
  const char* page;  // without "http://"
  const char* pageRank;
};
const Lookup kLookups[] = {
    {"plain domain", "example.com/", "10"},
    {"www", "www.example.com/page.html", "10"},
    {"deep subdomain", "a.b.c.example.org/", "8"},
    {"two-label public suffix", "www.shop.example.co.uk/", "5"},
    {"IDN host in its script",
     "www.b\xC3\xBC"
     "cher.de/",
     "3"},
    {"port", "example.net:8080/x", "1"},
    {"IP address", "127.0.0.1:8080/", "0"},
    {"host not in the store", "www.not-ranked.example/", "0"},
    {"toolbar rank comes first", "toolbar.example.com/", "6"},
};

std::string Address(const std::string& hostAndPath) {
  return "http://" + hostAndPath;
}

std::string Contents(std::FILE* file) {
  std::rewind(file);
  std::string bytes;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.append(buffer, n);
  return bytes;
}

class RankLookupTest : public QObject {
  Q_OBJECT

 private:
  TestServer server_;
  test::ScratchFolder data_;
  std::string ranksGz_ = test::Gzip(test::DomainRanksText(kRanks));

  static Action Serve(const Request& request, const std::string& ranksGz) {
    if (request.target == kRanksPath) return Action::Ok(ranksGz);
    if (request.target == kBrokenRanksPath) {
      // The length of the whole file, then half of it and the end of the connection.
      return Action::Raw("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(ranksGz.size()) +
                         "\r\n\r\n" + ranksGz.substr(0, ranksGz.size() / 2));
    }
    // The toolbar service has a rank for one page only and answers nothing for the others.
    if (request.target.rfind("/tbr?", 0) == 0) {
      return Action::Ok(
          request.target.find("toolbar.example.com") != std::string::npos ? "Rank_1:1:6" : "");
    }
    return Action::Ok("<p><a href=\"" + std::string(kTarget) + "\">a link</a></p>");
  }

  // corvenna-check as a user runs it, with the data folder of this test.
  test::ProgramOutcome RunProcess(const QStringList& args) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(data_.Path()));
    return test::RunProgram(test::CheckBinary(), args, {}, environment);
  }

  // One batch run over the pages, in this process so that its settings can send every named
  // host to the local server. Returns each page's PageRank and Backlink cells.
  std::map<std::string, std::pair<std::string, std::string>> RunBatch(
      const std::string& dataHome, const std::vector<std::string>& pages) {
    const test::ScopedEnv home("XDG_DATA_HOME", dataHome);
    test::ScratchFolder work;
    std::string list;
    for (const std::string& page : pages) list += page + "\n";
    test::WriteBytes(work.File("list.txt"), list);
    CheckOptions options;
    options.target = kTarget;
    options.listFiles << QString::fromStdString(work.File("list.txt"));
    options.pageRankHost = QString::fromStdString(server_.Url(""));
    CheckSettings settings;
    settings.page = test::QuickSettings();
    settings.page.connectTo = "127.0.0.1:" + std::to_string(server_.Port());
    settings.pageRank = test::QuickSettings();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    CheckCommand command(options, stdin, out, err);
    command.SetSettings(settings);
    const int status = command.Run();
    const std::string csv = Contents(out);
    std::fclose(out);
    std::fclose(err);
    std::map<std::string, std::pair<std::string, std::string>> ranks;
    if (status != 0) return ranks;
    // Rows of the CSV export: "No.,Backlink URL,PageRank,...", none of these cells holds a comma.
    for (std::size_t at = csv.find("\r\n"); at != std::string::npos && at + 2 < csv.size();) {
      const std::size_t end = csv.find("\r\n", at + 2);
      const std::string line = csv.substr(at + 2, end - at - 2);
      const std::size_t first = line.find(',');
      const std::size_t second = line.find(',', first + 1);
      const std::size_t third = line.find(',', second + 1);
      const std::size_t fourth = line.find(',', third + 1);
      const std::size_t fifth = line.find(',', fourth + 1);
      ranks[line.substr(first + 1, second - first - 1)] = {
          line.substr(second + 1, third - second - 1), line.substr(fourth + 1, fifth - fourth - 1)};
      at = end;
    }
    return ranks;
  }

  std::map<std::string, std::pair<std::string, std::string>> withRanks_;

 private slots:
  void initTestCase() {
    server_.Handle([this](const Request& request) { return Serve(request, ranksGz_); });
  }

  // Done before the table: the table looks pages up in what it installed.
  void importThroughTheBatchCommand() {
    const test::ProgramOutcome outcome =
        RunProcess({"--import-ranks", QString::fromStdString(server_.Url(kRanksPath))});
    QCOMPARE(outcome.status, 0);
    QVERIFY2(outcome.err.contains(
                 "imported 6 domains from cc-main-2025-sep-oct-nov-domain-ranks.txt.gz"),
             outcome.err.constData());
    // The server sent no Last-Modified: the release's date is not known.
    QVERIFY2(outcome.err.contains(".txt.gz, undated, into "), outcome.err.constData());
    QVERIFY(QFile::exists(QString::fromStdString(data_.File("corvenna/domain-ranks.store"))));
  }

  void lookupTable_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("pageRank");
    for (const Lookup& lookup : kLookups) {
      QTest::newRow(lookup.name) << QString::fromUtf8(lookup.page) << lookup.pageRank;
    }
  }

  // One batch run answers every row.
  void lookupTable() {
    QFETCH(QString, page);
    QFETCH(QString, pageRank);
    if (withRanks_.empty()) {
      std::vector<std::string> pages;
      for (const Lookup& lookup : kLookups) pages.push_back(Address(lookup.page));
      withRanks_ = RunBatch(data_.Path(), pages);
      QCOMPARE(withRanks_.size(), pages.size());
    }
    // A run stops asking a toolbar service that gave no rank three times in a row, so the row
    // it answers is checked in a run of its own.
    const auto alone = QTest::currentDataTag() == QLatin1String("toolbar rank comes first")
                           ? RunBatch(data_.Path(), {Address(page.toStdString())})
                           : withRanks_;
    const auto& [rank, backlink] = alone.at(Address(page.toStdString()));
    QCOMPARE(QString::fromStdString(rank), pageRank);
    // The page itself came from the local server.
    QCOMPARE(backlink, std::string("Yes"));
  }

  // Without imported ranks every page reads as it did before they existed.
  void noRanksNoChange() {
    test::ScratchFolder empty;
    const auto ranks =
        RunBatch(empty.Path(), {Address("www.shop.example.co.uk/"), Address("example.com/"),
                                Address("toolbar.example.com/")});
    QCOMPARE(ranks.size(), std::size_t{3});
    QCOMPARE(ranks.at(Address("www.shop.example.co.uk/")).first, std::string("0"));
    QCOMPARE(ranks.at(Address("example.com/")).first, std::string("0"));
    QCOMPARE(ranks.at(Address("toolbar.example.com/")).first, std::string("6"));
  }

  void importBrokenOffKeepsTheRanks() {
    const std::string store = data_.File("corvenna/domain-ranks.store");
    const std::string before = test::ReadBytes(store);
    QVERIFY(!before.empty());
    const test::ProgramOutcome outcome =
        RunProcess({"--import-ranks", QString::fromStdString(server_.Url(kBrokenRanksPath))});
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.err.contains("cut short"), outcome.err.constData());
    QVERIFY2(outcome.err.contains("the ranks imported before are kept"), outcome.err.constData());
    QCOMPARE(test::ReadBytes(store) == before, true);
  }
};

}  // namespace
}  // namespace corvenna

QTEST_GUILESS_MAIN(corvenna::RankLookupTest)
#include "RankLookupTest.moc"
