// corvenna-check --render against local pages whose link only their scripts add, pages that never
// settle, and stand-in browsers that crash or hang: the verdicts, the reasons, and that no browser
// process or profile outlives the run, a Stop or a Ctrl+C.
#include <signal.h>
#include <sys/stat.h>

#include <QProcess>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/BuildPaths.h"
#include "support/ProgramRun.h"
#include "support/ScratchFolder.h"
#include "support/TestServer.h"

using corvenna::test::Action;
using corvenna::test::Request;
using corvenna::test::ScratchFolder;
using corvenna::test::TestServer;

namespace corvenna {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTarget = "http://my.test/";

// Appends the link to the body: what each page's script calls.
constexpr const char* kAddLink =
    "<script>function addLink(){var a=document.createElement('a');a.href='http://my.test/';"
    "a.textContent='added';document.body.appendChild(a);}</script>";

struct PageCase {
  std::string path;
  std::string body;          // inside <body>
  std::string rendered;      // the outcome with --render
  std::string plain;         // the outcome without
  bool foundByBrowser;       // "rendered": true
  std::string failureWords;  // a part of render_failed; empty when the look did not fail
};

const std::vector<PageCase>& PageCases() {
  static const std::vector<PageCase> cases = {
      {"/document-write",
       "<script>document.write('<a href=\"http://my.test/\">written</a>')</script>", "linked",
       "link-missing", true, ""},
      {"/dom-ready",
       std::string(kAddLink) + "<script>document.addEventListener('DOMContentLoaded',addLink)"
                               "</script>",
       "linked", "link-missing", true, ""},
      {"/after-fetch",
       std::string(kAddLink) + "<script>fetch('/data.json').then(r=>r.json())"
                               ".then(d=>{if(d.link)addLink();})</script>",
       "linked", "link-missing", true, ""},
      {"/after-1s", std::string(kAddLink) + "<script>setTimeout(addLink,1000)</script>", "linked",
       "link-missing", true, ""},
      {"/after-30s", std::string(kAddLink) + "<script>setTimeout(addLink,30000)</script>",
       "link-missing", "link-missing", false, ""},
      {"/never-loads", "<script>var x=1;</script><img src=\"/silent.png\">", "link-missing",
       "link-missing", false, "did not finish loading"},
      {"/popups", "<script>for(var i=0;i<1000;i++)window.open('/document-write?'+i);</script>",
       "link-missing", "link-missing", false, "windows"},
      // Not looked at: the link is there, or no script could add one.
      {"/static-link", "<a href=\"http://my.test/\">static</a><script></script>", "linked",
       "linked", false, ""},
      {"/no-script", "<p>nothing here</p>", "link-missing", "link-missing", false, ""},
  };
  return cases;
}

void ServePages(TestServer& server) {
  std::map<std::string, std::string> bodies;
  for (const PageCase& c : PageCases()) bodies[c.path] = c.body;
  server.Handle([bodies](const Request& r) {
    if (r.Path() == "/data.json")
      return Action::Http(200, "{\"link\":true}", {"Content-Type: application/json"});
    if (r.Path() == "/silent.png") return Action::Silence();
    const auto it = bodies.find(r.Path());
    if (it == bodies.end()) return Action::Http(404);
    return Action::Http(200, "<!doctype html><html><body>" + it->second + "</body></html>",
                        {"Content-Type: text/html"});
  });
}

QByteArray ListOf(const TestServer& server) {
  QByteArray list;
  for (const PageCase& c : PageCases())
    list += QByteArray::fromStdString(server.Url(c.path)) + "\n";
  return list;
}

QStringList Arguments(const TestServer& server, const QStringList& more) {
  return QStringList{"--target",
                     kTarget,
                     "--jsonl",
                     "-",
                     "--no-history",
                     "--pagerank-host",
                     QString::fromStdString(server.Url(""))} +
         more;
}

// The run's environment: its temporary files in a folder of the test's own.
QProcessEnvironment EnvironmentWith(const std::string& tmp) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TMPDIR", QString::fromStdString(tmp));
  return environment;
}

std::map<std::string, nlohmann::json> RowsByPath(const QByteArray& out, const TestServer& server) {
  std::map<std::string, nlohmann::json> rows;
  const std::string origin = server.Url("");
  for (const QByteArray& line : out.trimmed().split('\n')) {
    if (line.isEmpty()) continue;
    const auto row = nlohmann::json::parse(line.toStdString());
    rows[row.at("backlink_url").get<std::string>().substr(origin.size())] = row;
  }
  return rows;
}

// The processes whose TMPDIR is in this folder: a run's browsers and their helpers have theirs in
// their profile, which is made there.
std::vector<std::string> ProcessesWithTmp(const std::string& tmp) {
  std::vector<std::string> found;
  const std::string wanted = "TMPDIR=" + tmp;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ, variable, '\0')) {
      if (!variable.starts_with(wanted)) continue;
      std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
      std::string command;
      std::getline(cmdline, command, '\0');
      found.push_back(pid + " " + command);
      break;
    }
  }
  return found;
}

// Nothing of the run is left: no process and no file in its temporary folder.
void CheckNothingLeft(const std::string& tmp) {
  const std::vector<std::string> processes = ProcessesWithTmp(tmp);
  QVERIFY2(processes.empty(), processes.empty() ? "" : processes.front().c_str());
  QVERIFY2(std::filesystem::is_empty(tmp), "a temporary file or profile is left");
}

// A stand-in browser: a shell script with the given body; it notes its arguments in `argsFile`.
std::string StandInBrowser(const ScratchFolder& folder, const std::string& name,
                           const std::string& body) {
  const std::string path = folder.File(name);
  std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> " << folder.File(name + ".args") << "\n"
                      << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

class RenderTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (!QFile::exists("/usr/bin/chromium"))
      QSKIP("Chromium is not installed (apt install chromium)");
  }

  // One run with the browser and one without, over the same pages.
  void verdictsWithAndWithoutTheBrowser() {
    TestServer server;
    ServePages(server);
    ScratchFolder tmp;
    QProcess rendering;
    rendering.setProcessEnvironment(EnvironmentWith(tmp.Path()));
    rendering.start(test::CheckBinary(),
                    Arguments(server, {"--render", "--render-time", "8", "--render-start-time",
                                       "600", "--render-without-sandbox", "--jobs", "8"}));
    rendering.write(ListOf(server));
    rendering.closeWriteChannel();

    const test::ProgramOutcome plain = test::RunProgram(
        test::CheckBinary(), Arguments(server, {}), ListOf(server), EnvironmentWith(tmp.Path()));
    QCOMPARE(plain.status, 0);
    const auto plainRows = RowsByPath(plain.out, server);
    for (const PageCase& c : PageCases()) {
      const QByteArray name = QByteArray::fromStdString(c.path);
      QVERIFY2(plainRows.at(c.path).at("outcome") == c.plain, name);
      QVERIFY2(!plainRows.at(c.path).contains("rendered"), name);
    }

    QVERIFY(rendering.waitForFinished(240000));
    QCOMPARE(rendering.exitCode(), 0);
    const QByteArray err = rendering.readAllStandardError();
    QVERIFY2(err.contains("without its sandbox"), err.constData());
    const auto rows = RowsByPath(rendering.readAllStandardOutput(), server);
    QCOMPARE(rows.size(), PageCases().size());
    for (const PageCase& c : PageCases()) {
      const QByteArray name = QByteArray::fromStdString(c.path);
      const nlohmann::json& row = rows.at(c.path);
      QVERIFY2(row.at("outcome") == c.rendered, name + " " + row.dump().c_str());
      QVERIFY2(row.value("rendered", false) == c.foundByBrowser, name);
      const std::string failure = row.value("render_failed", std::string());
      QVERIFY2(c.failureWords.empty() ? failure.empty()
                                      : failure.find(c.failureWords) != std::string::npos,
               name + " " + failure.c_str());
      if (c.foundByBrowser) QVERIFY2(row.at("anchor_text") != "not found", name);
    }
    // The browser asked for the JSON file itself: its scripts ran against this server.
    bool fetched = false;
    for (const Request& r : server.Requests()) fetched = fetched || r.Path() == "/data.json";
    QVERIFY(fetched);
    CheckNothingLeft(tmp.Path());
  }

  // Stand-in browsers that crash or hang give the row its first verdict with the reason, the run
  // goes on to its other rows, and the page's address never reaches the browser's command line.
  void brokenBrowsersLeaveTheFirstVerdict_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("reason");
    QTest::newRow("crash") << "kill -SEGV $$"
                           << "the browser ended";
    QTest::newRow("hang") << "sleep 600 & sleep 600"
                          << "did not answer";
  }
  void brokenBrowsersLeaveTheFirstVerdict() {
    QFETCH(QString, script);
    QFETCH(QString, reason);
    TestServer server;
    ServePages(server);
    ScratchFolder tmp;
    ScratchFolder bin;
    const std::string browser = StandInBrowser(bin, "browser", script.toStdString());
    const QByteArray list = QByteArray::fromStdString(server.Url("/document-write") + "\n" +
                                                      server.Url("/static-link") + "\n");
    const test::ProgramOutcome outcome = test::RunProgram(
        test::CheckBinary(),
        Arguments(server, {"--render", "--render-start-time", "2", "--render-without-sandbox",
                           "--render-browser", QString::fromStdString(browser)}),
        list, EnvironmentWith(tmp.Path()));
    QCOMPARE(outcome.status, 0);
    const auto rows = RowsByPath(outcome.out, server);
    QVERIFY(rows.at("/document-write").at("outcome") == "link-missing");
    const std::string failure = rows.at("/document-write").value("render_failed", std::string());
    QVERIFY2(failure.find(reason.toStdString()) != std::string::npos, failure.c_str());
    QVERIFY(rows.at("/static-link").at("outcome") == "linked");
    QFile argsFile(QString::fromStdString(bin.File("browser.args")));
    QVERIFY(argsFile.open(QIODevice::ReadOnly));
    const QByteArray args = argsFile.readAll();
    QVERIFY(args.contains("--remote-debugging-pipe"));
    QVERIFY2(!args.contains("document-write"), args.constData());
    CheckNothingLeft(tmp.Path());
  }

  // Browsers at once: two at most whatever --jobs is, and within each host's room. The stand-in
  // notes when each one starts and ends.
  void browsersAtOnce_data() {
    QTest::addColumn<int>("perHost");
    QTest::addColumn<int>("hosts");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("most");
    QTest::newRow("one host, one request at once") << 1 << 1 << 3 << 1;
    QTest::newRow("six hosts, --jobs 8") << 4 << 6 << 6 << 2;
  }
  void browsersAtOnce() {
    QFETCH(int, perHost);
    QFETCH(int, hosts);
    QFETCH(int, pages);
    QFETCH(int, most);
    TestServer server;
    ServePages(server);
    ScratchFolder tmp;
    ScratchFolder bin;
    const std::string log = bin.File("times");
    const std::string browser = StandInBrowser(
        bin, "browser",
        "echo \"+ $(date +%s%N)\" >> " + log + "; sleep 1; echo \"- $(date +%s%N)\" >> " + log);
    QByteArray list;
    for (int page = 0; page < pages; ++page)
      list += QByteArray::fromStdString("http://h" + std::to_string(page % hosts) +
                                        ".localhost:" + std::to_string(server.Port()) +
                                        "/document-write?" + std::to_string(page) + "\n");
    const test::ProgramOutcome outcome =
        test::RunProgram(test::CheckBinary(),
                         Arguments(server, {"--render", "--render-without-sandbox",
                                            "--render-browser", QString::fromStdString(browser),
                                            "--jobs", "8", "--per-host", QString::number(perHost)}),
                         list, EnvironmentWith(tmp.Path()));
    QCOMPARE(outcome.status, 0);
    // Starts and ends in the order of their times: the most browsers running at one moment.
    std::ifstream times(log);
    std::vector<std::pair<long long, int>> events;
    std::string sign;
    long long at = 0;
    while (times >> sign >> at) events.emplace_back(at, sign == "+" ? 1 : -1);
    std::sort(events.begin(), events.end());
    int running = 0;
    int peak = 0;
    for (const auto& [when, change] : events) peak = std::max(peak, running += change);
    QCOMPARE(static_cast<int>(events.size()), 2 * pages);
    QCOMPARE(peak, most);
    CheckNothingLeft(tmp.Path());
  }

  // A Stop while a browser looks: the run ends, and nothing of the browser is left.
  void stoppedRunLeavesNoBrowser_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("times");
    QTest::newRow("SIGTERM") << int{SIGTERM} << 1;
    QTest::newRow("Ctrl+C twice") << int{SIGINT} << 2;
  }
  void stoppedRunLeavesNoBrowser() {
    QFETCH(int, signal);
    QFETCH(int, times);
    TestServer server;
    ServePages(server);
    ScratchFolder tmp;
    QProcess run;
    run.setProcessEnvironment(EnvironmentWith(tmp.Path()));
    run.start(test::CheckBinary(),
              Arguments(server, {"--render", "--render-time", "4", "--render-start-time", "600",
                                 "--render-without-sandbox"}));
    run.write(QByteArray::fromStdString(server.Url("/after-30s") + "\n" +
                                        server.Url("/never-loads") + "\n"));
    run.closeWriteChannel();
    // The browser asks for the page it was given: a second request for it.
    const auto browserAsked = [&] {
      int asked = 0;
      for (const Request& r : server.Requests()) asked += r.Path() == "/after-30s" ? 1 : 0;
      return asked >= 2;
    };
    QTRY_VERIFY_WITH_TIMEOUT(browserAsked(), 120000);
    QByteArray err;
    for (int i = 0; i < times; ++i) {
      ::kill(static_cast<pid_t>(run.processId()), signal);
      // The second Ctrl+C must come after the first was taken in.
      if (i + 1 < times)
        QTRY_VERIFY_WITH_TIMEOUT((err += run.readAllStandardError()).contains("stopping"), 60000);
    }
    QVERIFY(run.waitForFinished(120000));
    err += run.readAllStandardError();
    QVERIFY2(run.exitCode() == 4, err.constData());
    CheckNothingLeft(tmp.Path());
  }

  // Without a browser, or as root with the sandbox on, the run does not begin.
  void refusesBeforeTheRun_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no browser") << QStringList{"--render", "--render-without-sandbox",
                                               "--render-browser", "/nonexistent/chromium"}
                                << "apt install chromium";
    if (::geteuid() == 0)
      QTest::newRow("root") << QStringList{"--render"} << "--render-without-sandbox";
  }
  void refusesBeforeTheRun() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    TestServer server;
    ServePages(server);
    const test::ProgramOutcome outcome =
        test::RunProgram(test::CheckBinary(), Arguments(server, arguments),
                         QByteArray::fromStdString(server.Url("/document-write") + "\n"));
    QCOMPARE(outcome.status, 2);
    QVERIFY2(outcome.err.contains(message.toUtf8()), outcome.err.constData());
    QCOMPARE(server.RequestCount(), std::size_t{0});
  }
};

}  // namespace
}  // namespace corvenna

QTEST_GUILESS_MAIN(corvenna::RenderTest)
#include "RenderTest.moc"
