// corvenna-check's verdict on whether search engines index the linking page, with its reason, for
// pages a local server sends with each kind of robots rule and canonical; and which links count in
// each --match mode.
#include <QTest>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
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

// The link points at the --target the runs below pass, so a page carrying it must come out as
// "linked" and only the indexing verdict is left to differ.
constexpr const char* kLink = "<a href=\"http://my.test/\">here</a>";

// One page of the first test. The path must be unique: it is the key by which the server picks its
// answer and by which the printed row finds its expected values.
struct IndexCase {
  std::string path;
  std::vector<std::string> headers;  // extra header lines of the page's answer
  std::string head;                  // markup before the link
  bool indexable;
  std::string reason;     // index_reason when not indexable
  // Empty expects no canonical_url in the row, which is also what a page naming itself as
  // canonical must give.
  std::string canonical;  // canonical_url, "{}" standing for the server's address
};

// "{}" in a case stands for the server's own address, "http://127.0.0.1:port".
std::string WithOrigin(std::string text, const std::string& origin) {
  // The search resumes where the replacement was put in, so the loop ends only because an origin
  // never holds "{}" itself. "{port}" is left alone, as its braces do not touch.
  for (std::size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at))
    text.replace(at, 2, origin);
  return text;
}

const std::vector<IndexCase>& Cases() {
  // Many rows come with a near miss that must give the other verdict. "self-relative#top" resolves
  // against its page to /self-relative plus a fragment, and "%2D" is an escaped "-", so both still
  // name the page itself. "/slash/" is another address than "/slash", so that page counts as
  // pointing elsewhere.
  static const std::vector<IndexCase> cases = {
      {"/plain", {}, "", true, "", ""},
      {"/meta-noindex",
       {},
       "<meta name=robots content=\"noindex, follow\">",
       false,
       "noindex-meta",
       ""},
      {"/meta-none", {}, "<meta name=\"ROBOTS\" content=\"NONE\">", false, "noindex-meta", ""},
      {"/meta-googlebot", {}, "<meta name=googlebot content=noindex>", false, "noindex-meta", ""},
      {"/meta-otherbot", {}, "<meta name=bingbot content=noindex>", true, "", ""},
      {"/meta-in-template",
       {},
       "<template><meta name=robots content=noindex></template>",
       true,
       "",
       ""},
      {"/header", {"X-Robots-Tag: noindex"}, "", false, "noindex-header", ""},
      {"/header-list", {"X-Robots-Tag: noarchive, NoIndex"}, "", false, "noindex-header", ""},
      {"/header-several",
       {"X-Robots-Tag: noarchive", "X-Robots-Tag: none"},
       "",
       false,
       "noindex-header",
       ""},
      {"/header-googlebot", {"X-Robots-Tag: googlebot: noindex"}, "", false, "noindex-header", ""},
      {"/header-otherbot", {"X-Robots-Tag: otherbot: noindex, nofollow"}, "", true, "", ""},
      {"/header-otherbot-then-googlebot",
       {"X-Robots-Tag: otherbot: nofollow", "X-Robots-Tag: googlebot: noindex"},
       "",
       false,
       "noindex-header",
       ""},
      {"/self", {}, "<link rel=canonical href=\"{}/self\">", true, "", ""},
      {"/self-relative", {}, "<link rel=\"canonical\" href=\"self-relative#top\">", true, "", ""},
      {"/self-case",
       {},
       "<link rel=canonical href=\"HTTP://127.0.0.1:{port}/self-case\">",
       true,
       "",
       ""},
      {"/self-escaped", {}, "<link rel=canonical href=\"/self%2Descaped\">", true, "", ""},
      {"/slash",
       {},
       "<link rel=canonical href=\"/slash/\">",
       false,
       "canonical-elsewhere",
       "{}/slash/"},
      {"/elsewhere",
       {},
       "<link rel=\"alternate canonical\" href=\"/main?id=1\">",
       false,
       "canonical-elsewhere",
       "{}/main?id=1"},
      {"/by-header",
       {"Link: <{}/main>; rel=\"canonical\""},
       "",
       false,
       "canonical-elsewhere",
       "{}/main"},
      {"/by-header-self",
       {"Link: <{}/style.css>; rel=preload, </by-header-self>; rel=canonical"},
       "",
       true,
       "",
       ""},
  };
  return cases;
}

// One row of the robots.txt test. Cases with the same host share one robots.txt and differ in the
// path tried against it.
struct RobotsCase {
  std::string host;  // a name under .localhost, one per case: robots.txt is read per host
  std::string path;
  bool indexable;
  std::string rule;  // robots_txt_rule when disallowed
};

// "*" stands for any characters and "$" ties the rule to the end of the address: /x.php is
// disallowed, while /x.php?a=1 goes on after ".php" and stays allowed.
const std::string kSomeRules = "User-agent: *\nDisallow: /private/\nDisallow: /*.php$\n";

// The robots.txt each case's host answers with.
Action RobotsAnswer(const std::string& host, const std::string& path) {
  // For "star" the longer matching rule wins: /a/b/c matches both, and "/a/b" beats "/a", so it is
  // allowed; /a/c matches only "/a" and is disallowed.
  if (host == "rules" || host == "star")
    return Action::Ok(host == "rules" ? kSomeRules : "User-agent: *\nDisallow: /a\nAllow: /a/b\n");
  // A group naming Googlebot replaces the "*" group instead of adding to it. So /p is allowed
  // although "*" disallows everything, and only /g is refused.
  if (host == "googlebot")
    return Action::Ok("User-agent: *\nDisallow: /\n\nUser-agent: Googlebot\nDisallow: /g\n");
  // A missing file means no rules, so the page is indexable. A server error or a broken
  // connection, in the two lines after, is expected to count as everything disallowed.
  if (host == "missing") return Action::Http(404);
  if (host == "failing") return Action::Http(500);
  if (host == "reset") return Action::ResetNow();
  // The comment line of 600 * 1024 = 614400 bytes pushes the Disallow far down the file. The case
  // expects /p to be indexable, so a rule that deep must not count.
  if (host == "long")
    return Action::Ok("User-agent: *\n" + std::string(600 * 1024, '#') + "\nDisallow: /\n");
  if (host == "moved") {
    if (path == "/robots.txt") return Action::Redirect("/r1");
    // The third character is the step. /robots.txt leads to /r1, and /r1 to /r4 each lead one
    // further, so /r5 answers after five redirects, and its rule must still be applied.
    if (path.size() == 3 && path[2] < '5')
      return Action::Redirect("/r" + std::string(1, path[2] + 1));
    return Action::Ok("User-agent: *\nDisallow: /p\n");
  }
  // Six redirects: the file is never reached, as if there were none.
  if (path.size() == 3 && path[2] < '6')
    return Action::Redirect("/r" + std::string(1, path[2] + 1));
  // Any host not named above ends up here. /robots.txt to /r1 is the first redirect and /r5 to /r6
  // the sixth; /r6 would disallow everything, so a run that followed that far would fail the
  // "too-far" case.
  return path == "/robots.txt" ? Action::Redirect("/r1")
                               : Action::Ok("User-agent: *\nDisallow: /\n");
}

const std::vector<RobotsCase>& RobotsCases() {
  // The expected rule is the deciding line as robots.txt has it, except where the file could not
  // be had; there a fixed text stands in its place.
  static const std::vector<RobotsCase> cases = {
      {"rules", "/public", true, ""},
      {"rules", "/private/x", false, "Disallow: /private/"},
      {"rules", "/x.php", false, "Disallow: /*.php$"},
      {"rules", "/x.php?a=1", true, ""},
      {"star", "/a/b/c", true, ""},
      {"star", "/a/c", false, "Disallow: /a"},
      {"googlebot", "/p", true, ""},
      {"googlebot", "/g", false, "Disallow: /g"},
      {"missing", "/p", true, ""},
      {"failing", "/p", false, "robots.txt unavailable: all disallowed"},
      {"reset", "/p", false, "robots.txt unavailable: all disallowed"},
      {"long", "/p", true, ""},
      {"moved", "/p", false, "Disallow: /p"},
      {"too-far", "/p", true, ""},
  };
  return cases;
}

// "rules.localhost:8080" gives "rules". A request without a Host header gives an empty name, and a
// host without a dot is returned whole.
std::string HostName(const Request& r) {
  const std::string host = r.Header("Host").value_or("");
  return host.substr(0, host.find('.'));
}

class IndexabilityTest : public QObject {
  Q_OBJECT

 private slots:
  void eachRuleGivesItsVerdictAndReason() {
    TestServer server;
    const std::string origin = server.Url("");
    const std::string port = std::to_string(server.Port());
    std::map<std::string, IndexCase> byPath;
    for (const IndexCase& c : Cases()) byPath[c.path] = c;
    server.Handle([&](const Request& r) {
      const auto it = byPath.find(r.Path());
      if (it == byPath.end()) return Action::Http(404);
      std::vector<std::string> headers;
      for (const std::string& h : it->second.headers) headers.push_back(WithOrigin(h, origin));
      std::string head = WithOrigin(it->second.head, origin);
      if (const auto at = head.find("{port}"); at != std::string::npos) head.replace(at, 6, port);
      return Action::Http(200, "<html><head>" + head + "</head><body>" + kLink + "</body>",
                          headers);
    });
    QByteArray list;
    for (const IndexCase& c : Cases()) list += QByteArray::fromStdString(origin + c.path) + "\n";
    const test::ProgramOutcome outcome =
        test::RunProgram(test::CheckBinary(),
                         {"--target", "http://my.test/", "--jsonl", "-", "--pagerank-host",
                          QString::fromStdString(origin)},
                         list);
    QCOMPARE(outcome.status, 0);
    int lines = 0;
    for (const QByteArray& line : outcome.out.split('\n')) {
      if (line.isEmpty()) continue;
      ++lines;
      const auto row = nlohmann::json::parse(line.toStdString());
      const std::string url = row.at("backlink_url").get<std::string>();
      const IndexCase& c = byPath.at(url.substr(origin.size()));
      const QByteArray name = QByteArray::fromStdString(c.path);
      QVERIFY2(row.at("outcome") == "linked", name);
      QVERIFY2(row.at("indexable") == c.indexable, name);
      QVERIFY2(row.value("index_reason", std::string()) == c.reason, name);
      QVERIFY2(row.value("canonical_url", std::string()) == WithOrigin(c.canonical, origin), name);
    }
    QCOMPARE(lines, static_cast<int>(Cases().size()));
  }

  void robotsTxtRulesDecide() {
    TestServer server;
    server.Handle([](const Request& r) {
      const std::string host = HostName(r);
      if (r.Path() == "/robots.txt" || r.Path().starts_with("/r"))
        return RobotsAnswer(host, r.Path());
      return Action::Ok(kLink);
    });
    const std::string port = std::to_string(server.Port());
    QByteArray list;
    for (const RobotsCase& c : RobotsCases())
      list += QByteArray::fromStdString("http://" + c.host + ".localhost:" + port + c.path + "\n");
    const test::ProgramOutcome outcome =
        test::RunProgram(test::CheckBinary(),
                         {"--target", "http://my.test/", "--jsonl", "-", "--robots-txt",
                          "--pagerank-host", QString::fromStdString(server.Url(""))},
                         list);
    QCOMPARE(outcome.status, 0);
    std::map<std::string, nlohmann::json> rows;
    for (const QByteArray& line : outcome.out.trimmed().split('\n')) {
      const auto row = nlohmann::json::parse(line.toStdString());
      rows[row.at("backlink_url").get<std::string>()] = row;
    }
    QCOMPARE(rows.size(), RobotsCases().size());
    for (const RobotsCase& c : RobotsCases()) {
      const QByteArray name = QByteArray::fromStdString(c.host + c.path);
      const auto found = rows.find("http://" + c.host + ".localhost:" + port + c.path);
      QVERIFY2(found != rows.end(), name);
      const nlohmann::json& row = found->second;
      QVERIFY2(row.at("outcome") == "linked", name);
      QVERIFY2(row.at("indexable") == c.indexable, name);
      QVERIFY2(
          row.value("index_reason", std::string()) == (c.indexable ? "" : "robots-txt-disallow"),
          name);
      QVERIFY2(row.value("robots_txt_rule", std::string()) == c.rule, name);
    }
  }

  // Fifty rows of one host: its robots.txt is asked for once, and with it the host never has more
  // requests under way than --per-host.
  void oneRobotsTxtPerHostWithinItsRoom() {
    TestServer server;
    TestServer ranks;
    ranks.Handle([](const Request&) { return Action::Ok("Rank_1:1:3"); });
    server.Handle([](const Request& r) {
      if (r.Path() == "/robots.txt")
        return std::move(Action::Ok("User-agent: *\nDisallow: /odd\n"))
            .Delayed(std::chrono::milliseconds(100));
      return std::move(Action::Ok(kLink)).Delayed(std::chrono::milliseconds(10));
    });
    QByteArray list;
    for (int row = 0; row < 50; ++row)
      list += QByteArray::fromStdString(
                  server.Url((row % 2 ? "/odd" : "/even") + std::to_string(row))) +
              "\n";
    const test::ProgramOutcome outcome = test::RunProgram(
        test::CheckBinary(),
        {"--target", "http://my.test/", "--jsonl", "-", "--robots-txt", "--jobs", "8", "--per-host",
         "2", "--pagerank-host", QString::fromStdString(ranks.Url(""))},
        list);
    QCOMPARE(outcome.status, 0);
    QCOMPARE(outcome.out.count("\"index_reason\":\"robots-txt-disallow\""), 25);
    int robotsAsked = 0;
    for (const Request& r : server.Requests()) robotsAsked += r.Path() == "/robots.txt" ? 1 : 0;
    QCOMPARE(robotsAsked, 1);
    QVERIFY(server.PeakRequestsOfAnyHost() <= 2);
  }

  // Each page links to one address near Your URL; each mode finds the pages its rule accepts.
  void matchModesChooseTheLinks() {
    TestServer server;
    const std::map<std::string, std::string> links = {{"/same", "https://my.test/a/"},
                                                      {"/below", "http://my.test/a/b"},
                                                      {"/sibling", "http://my.test/b"},
                                                      {"/sub", "http://blog.my.test/"},
                                                      {"/other", "http://other.test/a/"}};
    server.Handle([&](const Request& r) {
      const auto it = links.find(r.Path());
      if (it == links.end()) return Action::Http(404);
      return Action::Ok("<a href=\"" + it->second + "\">x</a>");
    });
    QByteArray list;
    for (const auto& [path, href] : links)
      list += QByteArray::fromStdString(server.Url(path)) + "\n";
    const std::map<std::string, std::string> linkedPages = {
        {"prefix", "/below /same"},
        {"exact", "/same"},
        {"host", "/below /same /sibling"},
        {"domain", "/below /same /sibling /sub"}};
    for (const auto& [mode, expected] : linkedPages) {
      const test::ProgramOutcome outcome = test::RunProgram(
          test::CheckBinary(),
          {"--target", "http://my.test/a/", "--jsonl", "-", "--match", QString::fromStdString(mode),
           "--pagerank-host", QString::fromStdString(server.Url(""))},
          list);
      QCOMPARE(outcome.status, 0);
      std::set<std::string> linked;
      for (const QByteArray& line : outcome.out.trimmed().split('\n')) {
        const auto row = nlohmann::json::parse(line.toStdString());
        if (row.at("outcome") == "linked")
          linked.insert(row.at("backlink_url").get<std::string>().substr(server.Url("").size()));
      }
      std::string found;
      for (const std::string& path : linked) found += (found.empty() ? "" : " ") + path;
      QCOMPARE(QString::fromStdString(mode + ": " + found),
               QString::fromStdString(mode + ": " + expected));
    }
    const test::ProgramOutcome wrong = test::RunProgram(
        test::CheckBinary(), {"--target", "http://my.test/", "--match", "site"}, list);
    QCOMPARE(wrong.status, 2);
    QVERIFY(wrong.err.contains("--match takes prefix, exact, host or domain"));
  }

  // A row whose page was not read says nothing of indexing.
  void anUnreadPageHasNoVerdict() {
    TestServer server;
    server.Handle([](const Request&) { return Action::Http(404); });
    const test::ProgramOutcome outcome =
        test::RunProgram(test::CheckBinary(),
                         {"--target", "http://my.test/", "--jsonl", "-", "--pagerank-host",
                          QString::fromStdString(server.Url(""))},
                         QByteArray::fromStdString(server.Url("/gone")));
    QCOMPARE(outcome.status, 0);
    const auto row = nlohmann::json::parse(outcome.out.trimmed().toStdString());
    QCOMPARE(row.at("outcome").get<std::string>(), std::string("page-gone"));
    QVERIFY(!row.contains("indexable"));
  }
};

}  // namespace
}  // namespace corvenna

// Supplies a main without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(corvenna::IndexabilityTest)
#include "IndexabilityTest.moc"
