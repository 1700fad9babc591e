// The link history over a sequence of runs of corvenna-check against a local server: the dates and
// events it keeps, the change it lets --rerun see, and what it does when its store is damaged,
// held, killed mid-run or written by two runs at once.
#include <signal.h>
#include <sqlite3.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/BuildPaths.h"
#include "support/FileSizeLimit.h"
#include "support/ProgramRun.h"
#include "support/TestDataHome.h"
#include "support/TestFiles.h"
#include "support/TestServer.h"

using corvenna::test::Action;
using corvenna::test::Request;
using corvenna::test::TestServer;

namespace corvenna {
namespace {

constexpr const char* kTarget = "http://my.test/";

// What a page of the scripted server shows.
enum class Page { Linked, Noindex, Nofollow, Down, NoLink };

using Json = nlohmann::json;
using Outcome = test::ProgramOutcome;

std::vector<Json> Lines(const QByteArray& bytes) {
  std::vector<Json> lines;
  for (const QByteArray& line : bytes.split('\n'))
    if (!line.isEmpty()) lines.push_back(Json::parse(line.toStdString()));
  return lines;
}

// The line of `lines` whose backlink_url ends with `path`.
Json LineOf(const std::vector<Json>& lines, const std::string& path) {
  for (const Json& line : lines)
    if (line.value("backlink_url", std::string()).ends_with(path)) return line;
  return Json();
}

// A connection of the test's own to a store, closed when it goes.
class Store final {
 public:
  explicit Store(const QString& path) {
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_busy_timeout(db_, 2000);
  }
  ~Store() { sqlite3_close_v2(db_); }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  bool Execute(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // The first column of the first row of a query, as text; empty on an error.
  std::string Value(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      value = text == nullptr ? "" : text;
    }
    sqlite3_finalize(statement);
    return value;
  }

 private:
  sqlite3* db_ = nullptr;
};

class HistoryTest : public QObject {
  Q_OBJECT

 private:
  TestServer server_;
  QTemporaryDir dir_;
  test::TestDataHome dataHome_;
  std::mutex pagesMutex_;
  std::map<std::string, Page> pages_;  // by path; a page not named links to the target

  void Show(const std::string& path, Page page) {
    const std::lock_guard lock(pagesMutex_);
    pages_[path] = page;
  }

  Action Serve(const Request& request) {
    if (request.target.rfind("/tbr?", 0) == 0) return Action::Ok("Rank_1:1:3");
    Page page = Page::Linked;
    {
      const std::lock_guard lock(pagesMutex_);
      if (const auto shown = pages_.find(request.Path()); shown != pages_.end())
        page = shown->second;
    }
    switch (page) {
      case Page::Linked:
        return Action::Ok(std::string("<a href=\"") + kTarget + "\">Hello</a>");
      case Page::Noindex:
        return Action::Ok(std::string("<meta name=\"robots\" content=\"noindex\"><a href=\"") +
                          kTarget + "\">Hello</a>");
      case Page::Nofollow:
        return Action::Ok(std::string("<a rel=\"nofollow\" href=\"") + kTarget + "\">Hello</a>");
      case Page::Down:
        return Action::Http(404, "gone");
      case Page::NoLink:
        break;
    }
    return Action::Ok("<p>no link here</p>");
  }

  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString StorePath() const { return dataHome_.Path() + "/corvenna/history.sqlite"; }
  QString Url(const std::string& path) const { return QString::fromStdString(server_.Url(path)); }

  Outcome Run(QStringList args) {
    args << "--pagerank-host" << Url("") << "--retry-delays"
         << "0"
         << "--confirm-delay"
         << "0"
         << "--quiet";
    return test::RunProgram(test::CheckBinary(), args);
  }

  void WriteList(const QString& name, const std::vector<std::string>& paths) {
    QByteArray list;
    for (const std::string& path : paths) list += Url(path).toUtf8() + "\n";
    QVERIFY(test::WriteWholeFile(Path(name), list));
  }

  // The lines of --history, split into runs and events.
  void History(std::vector<Json>& runs, std::vector<Json>& events, const QString& target = {}) {
    QStringList args{"--history"};
    if (!target.isEmpty()) args << target;
    const Outcome shown = test::RunProgram(test::CheckBinary(), args);
    QCOMPARE(shown.status, 0);
    QCOMPARE(shown.err, QByteArray());
    for (Json& line : Lines(shown.out)) (line.contains("event") ? events : runs).push_back(line);
  }

  // The lines of stderr that speak of the link history.
  static QList<QByteArray> HistoryWarnings(const Outcome& outcome) {
    QList<QByteArray> lines;
    for (const QByteArray& line : outcome.err.split('\n'))
      if (line.contains("link history")) lines << line;
    return lines;
  }

  // The files the damaged store was kept as.
  QStringList KeptAside() const {
    return QDir(dataHome_.Path() + "/corvenna")
        .entryList({"history.sqlite.damaged-*"}, QDir::Files | QDir::Dirs | QDir::Hidden);
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    server_.Handle([this](const Request& request) { return Serve(request); });
  }

  void init() {
    dataHome_.Renew();
    const std::lock_guard lock(pagesMutex_);
    pages_.clear();
  }

  // One link through six runs: present, its page down, back without the link, the link back,
  // its page noindex, nofollow (and indexable again). A twin project checked the same way with
  // --no-history shows what the project's cells alone tell: the loss after the page was down and
  // the page's turn to noindex go unseen.
  void sequenceOfRuns() {
    struct Step {
      Page page;
      const char* change;         // with the history
      const char* changeOfCells;  // from the project's cells alone
      QStringList events;         // the link's events after the run, "kind@run"
      int firstSeen;              // the run whose check time it is; 0 for null
      int lastSeen;
      int lostAt;
    };
    const std::vector<Step> steps = {
        {Page::Linked, "", "", {"found@1"}, 1, 1, 0},
        {Page::Down, "page-down", "page-down", {"found@1", "page-down@2"}, 1, 1, 0},
        {Page::NoLink, "lost", "", {"found@1", "page-down@2", "page-back@3", "lost@3"}, 1, 1, 3},
        {Page::Linked,
         "found",
         "found",
         {"found@1", "page-down@2", "page-back@3", "lost@3", "found@4"},
         1,
         4,
         0},
        {Page::Noindex,
         "now-noindex",
         "",
         {"found@1", "page-down@2", "page-back@3", "lost@3", "found@4", "now-noindex@5"},
         1,
         5,
         0},
        {Page::Nofollow,
         "now-nofollow",
         "now-nofollow",
         {"found@1", "page-down@2", "page-back@3", "lost@3", "found@4", "now-noindex@5",
          "now-nofollow@6", "now-indexable@6"},
         1,
         6,
         0},
    };
    WriteList("sequence.txt", {"/moving", "/steady"});
    std::map<int, std::string> runTimes;  // the checked_at of each run's moving row
    for (int run = 1; run <= static_cast<int>(steps.size()); ++run) {
      const Step& step = steps[static_cast<std::size_t>(run - 1)];
      const QByteArray where = "run " + QByteArray::number(run);
      Show("/moving", step.page);
      const QString jsonl = Path(QString("run%1.jsonl").arg(run));
      const QString changes = Path(QString("run%1.changes").arg(run));
      const QString twinChanges = Path(QString("twin%1.changes").arg(run));
      if (run == 1) {
        QCOMPARE(Run({"--target", kTarget, Path("sequence.txt"), "--project", Path("p.csv"),
                      "--jsonl", jsonl})
                     .status,
                 0);
        QVERIFY(QFile::copy(Path("p.csv"), Path("twin.csv")));
      } else {
        const Outcome checked = Run({"--rerun", Path("p.csv"), "--project", Path("p.csv"),
                                     "--jsonl", jsonl, "--changes", changes});
        // A link worth less than it was makes the status 3.
        const bool worse = std::string(step.change) == "lost" ||
                           std::string(step.change) == "now-nofollow" ||
                           std::string(step.change) == "now-noindex";
        QVERIFY2(checked.status == (worse ? 3 : 0), checked.err.constData());
        QCOMPARE(HistoryWarnings(checked), QList<QByteArray>());
        const Outcome twin =
            Run({"--rerun", Path("twin.csv"), "--project", Path("twin.csv"), "--changes",
                 twinChanges, "--jsonl", Path("twin.jsonl"), "--no-history"});
        QVERIFY2(twin.status == 0 || twin.status == 3, twin.err.constData());
        const Json line = LineOf(Lines(test::ReadWholeFile(changes)), "/moving");
        QVERIFY2((line.is_null() ? "" : line["change"].get<std::string>()) == step.change, where);
        const Json twinLine = LineOf(Lines(test::ReadWholeFile(twinChanges)), "/moving");
        QVERIFY2(
            (twinLine.is_null() ? "" : twinLine["change"].get<std::string>()) == step.changeOfCells,
            where);
        if (!line.is_null()) QVERIFY2(line.contains("lost_at"), where);
        // The steady link changed at no run.
        QVERIFY2(LineOf(Lines(test::ReadWholeFile(changes)), "/steady").is_null(), where);
        // The twin's lines carry no dates.
        QVERIFY2(!test::ReadWholeFile(Path("twin.jsonl")).contains("first_seen"), where);
        // The project has the bytes of the twin checked without the history.
        QCOMPARE(test::ReadWholeFile(Path("p.csv")), test::ReadWholeFile(Path("twin.csv")));
      }
      const std::vector<Json> rows = Lines(test::ReadWholeFile(jsonl));
      const Json moving = LineOf(rows, "/moving");
      QVERIFY2(!moving.is_null(), where);
      runTimes[run] = moving["checked_at"].get<std::string>();
      const auto time = [&](int at) { return at == 0 ? Json() : Json(runTimes.at(at)); };
      QVERIFY2(moving["first_seen"] == time(step.firstSeen), where);
      QVERIFY2(moving["last_seen"] == time(step.lastSeen), where);
      QVERIFY2(moving["lost_at"] == time(step.lostAt), where);
      const Json steady = LineOf(rows, "/steady");
      QVERIFY2(steady["first_seen"] == time(1), where);
      QVERIFY2(steady["last_seen"] == steady["checked_at"], where);

      std::vector<Json> runs;
      std::vector<Json> seen;
      History(runs, seen, "my.test");
      QStringList kinds;
      for (const Json& event : seen)
        if (event["backlink_url"].get<std::string>().ends_with("/moving"))
          kinds << QString::fromStdString(event["event"].get<std::string>() + "@" +
                                          std::to_string(event["run"].get<int>()));
      QCOMPARE(kinds, step.events);
      // One run line a run with the history; the twin's runs are not in it.
      QCOMPARE(static_cast<int>(runs.size()), run);
      const Json& last = runs.back();
      QCOMPARE(last["linked"].get<int>() + last["link_missing"].get<int>() +
                   last["page_down"].get<int>() + last["not_checked"].get<int>(),
               2);
      QCOMPARE(last["page_down"].get<int>(), step.page == Page::Down ? 1 : 0);
      QCOMPARE(last["lost"].get<int>(), std::string(step.change) == "lost" ? 1 : 0);
    }
    // Another target has no runs and no events.
    std::vector<Json> otherRuns;
    std::vector<Json> otherEvents;
    History(otherRuns, otherEvents, "other.test");
    QVERIFY(otherRuns.empty() && otherEvents.empty());
  }

  // A store that cannot be used never stops a run: the run finishes, says why in one line, and
  // keeps a damaged file aside while a new store begins; a store another process holds, or one
  // on a full disk, is left as it is.
  void damagedStore_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("keptAside");
    QTest::addColumn<QString>("said");  // in the warning
    QTest::newRow("cut short") << "truncate" << true << "kept as";
    QTest::newRow("random bytes") << "random" << true << "kept as";
    QTest::newRow("newer schema") << "newer" << true << "newer version";
    QTest::newRow("a folder in its place") << "folder" << true << "a folder is in its place";
    QTest::newRow("held in a write transaction") << "held" << false << "held by another process";
    QTest::newRow("full disk") << "full" << false << "File too large";
  }

  void damagedStore() {
    QFETCH(QString, damage);
    QFETCH(bool, keptAside);
    QFETCH(QString, said);
    WriteList("one.txt", {"/one"});
    const QStringList args{"--target", kTarget, Path("one.txt"), "--project", Path("one.csv")};
    if (damage != "random" && damage != "folder") QCOMPARE(Run(args).status, 0);
    const QString store = StorePath();
    QVERIFY(QDir().mkpath(QFileInfo(store).path()));
    std::unique_ptr<Store> holder;
    if (damage == "truncate") {
      QFile file(store);
      QVERIFY(file.size() > 8192);
      QVERIFY(file.resize(6000));
    } else if (damage == "random") {
      std::mt19937 random(7);
      QByteArray bytes;
      for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(random() & 0xFF);
      QVERIFY(test::WriteWholeFile(store, bytes));
    } else if (damage == "newer") {
      QVERIFY(Store(store).Execute("PRAGMA user_version = 99"));
    } else if (damage == "folder") {
      QVERIFY(QDir().mkpath(store));
      QVERIFY(test::WriteWholeFile(store + "/inside", "kept"));
    } else if (damage == "held") {
      holder = std::make_unique<Store>(store);
      QVERIFY(holder->Execute("BEGIN IMMEDIATE"));
      QVERIFY(holder->Execute("INSERT INTO runs(started, source) VALUES('held', 'test')"));
    }
    const QByteArray before = QFileInfo(store).isFile() ? test::ReadWholeFile(store) : "";

    QFile::remove(Path("one.csv"));
    Outcome damaged;
    {
      // The store's log cannot grow past a few pages; the run's own files are smaller.
      const test::ScopedFileSizeLimit full(damage == "full" ? 16384 : RLIM_INFINITY);
      QVERIFY(full.Ok());
      damaged = Run(args);
    }
    QCOMPARE(damaged.status, 0);
    QVERIFY(QFile::exists(Path("one.csv")));
    const QList<QByteArray> warnings = HistoryWarnings(damaged);
    QVERIFY2(warnings.size() == 1, damaged.err.constData());
    QVERIFY2(warnings.first().contains(said.toUtf8()), warnings.first().constData());

    const QStringList aside = KeptAside();
    QCOMPARE(aside.size(), keptAside ? 1 : 0);
    if (keptAside) {
      const QString kept = QFileInfo(store).path() + "/" + aside.first();
      QVERIFY(warnings.first().contains(kept.toUtf8()));
      if (damage == "folder")
        QCOMPARE(test::ReadWholeFile(kept + "/inside"), QByteArray("kept"));
      else
        QCOMPARE(test::ReadWholeFile(kept), before);
      // The new store began with this run.
      std::vector<Json> runs;
      std::vector<Json> events;
      History(runs, events);
      QCOMPARE(runs.size(), std::size_t{1});
      QCOMPARE(events.size(), std::size_t{1});
    } else {
      if (holder) {
        QVERIFY(holder->Execute("ROLLBACK"));
        holder.reset();
        // The held store is as it was: the run before is its only one.
        std::vector<Json> runs;
        std::vector<Json> events;
        History(runs, events);
        QCOMPARE(runs.size(), std::size_t{1});
      }
      QCOMPARE(Store(store).Value("PRAGMA integrity_check"), std::string("ok"));
      // The next run uses it again.
      const Outcome next = Run(args);
      QCOMPARE(next.status, 0);
      QCOMPARE(HistoryWarnings(next), QList<QByteArray>());
    }
  }

  // Killed mid-run, the run leaves a store that reads back whole, with every row it committed.
  void killedRunKeepsCommittedRows() {
    constexpr int kQuick = 300;
    std::vector<std::string> paths;
    for (int r = 1; r <= kQuick + 8; ++r) paths.push_back("/kill" + std::to_string(r));
    WriteList("kill.txt", paths);
    // The rows after the quick ones never answer: the run is under way when it is killed.
    // On an address of its own, so that its pages hold no connection the quick ones need.
    TestServer silent(TestServer::Tls::None, 0, "127.0.0.2");
    silent.Handle([](const Request&) { return Action::Silence(); });
    QByteArray list = test::ReadWholeFile(Path("kill.txt"));
    for (int r = 1; r <= 8; ++r)
      list += QByteArray::fromStdString(silent.Url("/hang" + std::to_string(r))) + "\n";
    QVERIFY(test::WriteWholeFile(Path("kill.txt"), list));

    QProcess run;
    run.start(test::CheckBinary(),
              {"--target", kTarget, Path("kill.txt"), "--project", Path("kill.csv"), "--jobs", "8",
               "--timeout", "3600", "--pagerank-host", Url(""), "--quiet"});
    QVERIFY(run.waitForStarted());
    // Waits for every quick row to be committed, as another reader sees it: a full batch, then the
    // rest once they have waited their time, though no row follows them. The silent pages keep the
    // run going until it is killed, however slow the machine.
    long long committed = 0;
    const auto quick = static_cast<long long>(paths.size());
    while (committed < quick && run.state() == QProcess::Running) {
      QTest::qWait(20);
      if (!QFile::exists(StorePath())) continue;
      Store reader(StorePath());
      committed = std::atoll(reader.Value("SELECT count(*) FROM links").c_str());
    }
    QVERIFY2(committed == quick, qPrintable(QString::number(committed)));
    QCOMPARE(run.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(run.processId()), SIGKILL);
    QVERIFY(run.waitForFinished(5000));

    {
      Store after(StorePath());
      QCOMPARE(after.Value("PRAGMA integrity_check"), std::string("ok"));
      QVERIFY(std::atoll(after.Value("SELECT count(*) FROM links").c_str()) >= committed);
      QCOMPARE(after.Value("SELECT count(*) FROM runs WHERE finished IS NULL"), std::string("1"));
    }
    // The next run goes on with it, and says nothing of the history.
    WriteList("after.txt", {"/after"});
    const Outcome next =
        Run({"--target", kTarget, Path("after.txt"), "--project", Path("after.csv")});
    QCOMPARE(next.status, 0);
    QCOMPARE(HistoryWarnings(next), QList<QByteArray>());
    // The killed run is listed, unfinished, before the next one.
    std::vector<Json> runs;
    std::vector<Json> events;
    History(runs, events);
    QCOMPARE(runs.size(), std::size_t{2});
    QVERIFY(runs[0]["finished"].is_null());
    QCOMPARE(runs[1]["linked"].get<int>(), 1);
  }

  // Two runs at once on different projects share the store: both finish, both are recorded, with
  // every link of each.
  void twoRunsAtOnce() {
    constexpr int kRows = 300;
    for (const char* name : {"a", "b"}) {
      std::vector<std::string> paths;
      for (int r = 1; r <= kRows; ++r) paths.push_back("/" + std::string(name) + std::to_string(r));
      WriteList(QString("%1.txt").arg(name), paths);
    }
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const char* name : {"a", "b"}) {
      runs.push_back(std::make_unique<QProcess>());
      runs.back()->start(test::CheckBinary(),
                         {"--target", kTarget, Path(QString("%1.txt").arg(name)), "--project",
                          Path(QString("%1.csv").arg(name)), "--jobs", "16", "--pagerank-host",
                          Url(""), "--quiet"});
    }
    for (const auto& process : runs) {
      QVERIFY(process->waitForFinished(120000));
      QCOMPARE(process->exitStatus(), QProcess::NormalExit);
      QCOMPARE(process->exitCode(), 0);
      QCOMPARE(process->readAllStandardError(), QByteArray());
    }
    std::vector<Json> recorded;
    std::vector<Json> events;
    History(recorded, events);
    QCOMPARE(recorded.size(), std::size_t{2});
    std::set<std::string> sources;
    for (const Json& run : recorded) {
      QCOMPARE(run["linked"].get<int>(), kRows);
      QVERIFY(!run["finished"].is_null());
      sources.insert(run["source"].get<std::string>());
    }
    QCOMPARE(sources,
             (std::set<std::string>{Path("a.txt").toStdString(), Path("b.txt").toStdString()}));
    Store store(StorePath());
    QCOMPARE(store.Value("SELECT count(*) FROM links"), std::to_string(2 * kRows));
  }
};

}  // namespace
}  // namespace corvenna

QTEST_GUILESS_MAIN(corvenna::HistoryTest)
#include "HistoryTest.moc"
