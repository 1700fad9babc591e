// A list checked in shards by GNU parallel and merged gives the files of one run over the whole
// list; --merge refuses shards that do not make up one list.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/BuildPaths.h"
#include "support/ProgramRun.h"
#include "support/TestFiles.h"
#include "support/TestServer.h"

using corvenna::test::Action;
using corvenna::test::Request;
using corvenna::test::TestServer;

namespace corvenna {
namespace {

constexpr const char* kTarget = "http://my.test/";
// List places rows by r * 7 modulo the host count, so this must share no factor with 7. With 50,
// rows 1 to 50 reach each host once; with 49 they would reach only seven hosts, and the count of
// hosts at the end of shardsMergeIntoOneRun would fail.
constexpr int kHosts = 50;

// Reads the digits right after the first "row" and stops at the first other character: "/row12"
// gives 12. A target without "row" gives 0, which Page answers as a page without a link, or with
// 404 once the pages have changed.
int RowOf(const std::string& target) {
  const std::size_t at = target.find("row");
  return at == std::string::npos ? 0 : std::atoi(target.c_str() + at + 3);
}

// Row N's page. Before the change most rows link with the same anchor text, so rows tie in the
// end-of-run sort; after it some lose the link, some find it, some change anchor or rel, some are
// gone.
Action Page(int row, bool changed) {
  // Before the change, rows divisible by 3 have no link, and the others link with "here", every
  // fifth row with nofollow.
  bool linked = row % 3 != 0;
  std::string anchor = "here";
  bool nofollow = row % 5 == 0;
  // The order of these tests matters. A row divisible by 17 is gone whatever else holds.
  // Divisibility by 6 is tested after 7, so row 42 ends up linked, while row 14 loses its link and
  // row 6 gains one. Row 65 divides by both 5 and 13, so it had nofollow and drops it; row 13
  // gains it.
  if (changed) {
    if (row % 17 == 0) return Action::Http(404);
    if (row % 7 == 0) linked = false;
    if (row % 6 == 0) linked = true;
    if (row % 11 == 0) anchor = "there";
    if (row % 13 == 0) nofollow = !nofollow;
  }
  if (!linked) return Action::Ok("<p>no link</p>");
  return Action::Ok(std::string("<a href=\"") + kTarget + "\"" +
                    (nofollow ? " rel=\"nofollow\"" : "") + ">" + anchor + "</a>");
}

using Outcome = test::ProgramOutcome;

// Each line as a JSON object without the fields that time the run.
std::vector<nlohmann::json> Untimed(const QByteArray& lines) {
  // The rows keep the order of their lines, so comparing two results also compares the order in
  // which the runs wrote them. The empty piece after the last newline is skipped, and erasing a
  // key that a row lacks does nothing, which lets one function serve both the JSON Lines and the
  // changes files.
  std::vector<nlohmann::json> rows;
  for (const QByteArray& line : lines.split('\n')) {
    if (line.isEmpty()) continue;
    nlohmann::json row = nlohmann::json::parse(line.toStdString());
    row.erase("checked_at");
    row.erase("fetch_ms");
    for (const char* date : {"first_seen", "last_seen", "lost_at"}) row.erase(date);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Each test runs the real program over pages served from this process: once over a whole list,
// once in shards, then with --merge over the shards' projects, and compares the files or the
// refusal. The servers and the folder live as long as the object, so files made by one test are
// still there for the next, and each test uses names of its own.
class ShardMergeTest : public QObject {
  Q_OBJECT

 private:
  // Pages on 127.0.0.2 to 127.0.0.51, each address a host of its own; the PageRank service on
  // 127.0.0.1.
  std::vector<std::unique_ptr<TestServer>> hosts_;
  TestServer ranks_;
  // Read anew for each request, so setting it changes every page without touching the servers. It
  // is atomic because the handler may run on another thread than the test. Each test that needs a
  // given state sets it first, since shardsMergeIntoOneRun leaves it true.
  std::atomic<bool> changed_{false};
  QTemporaryDir dir_;

  QString Path(const QString& name) const { return dir_.filePath(name); }

  // Row r of a list on `hostCount` hosts.
  QString List(int rows, int hostCount, int shift = 0) const {
    // Row r goes to host (r * 7 + shift) % hostCount, so neighbouring rows have different hosts:
    // with 50 hosts, row 1 is on host 7, row 2 on 14, row 8 on 6. A shift gives a list of the same
    // length with other URLs. hostCount must lie between 1 and kHosts, as it indexes hosts_.
    QString list;
    for (int r = 1; r <= rows; ++r) {
      const TestServer& host = *hosts_[static_cast<std::size_t>((r * 7 + shift) % hostCount)];
      list += QString::fromStdString(host.Url("/row" + std::to_string(r))) + "\n";
    }
    return list;
  }

  // Added after the arguments of every run, merges included, so the whole run and the shards work
  // under the same settings and ask the local rank server.
  QStringList Common() const {
    return {"--pagerank-host", QString::fromStdString(ranks_.Url("")),
            "--timeout",       "5",
            "--confirm-delay", "0",
            "--jobs",          "16",
            "--quiet"};
  }

  // The whole run and the shards are two ways to check the same list, each with a link history of
  // its own: the shards compare with what they saw before, as the whole run does. The four shards
  // share theirs, written at once.
  QProcessEnvironment MachineEnvironment(const QString& dataHome) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The data home lies inside dir_, so the history starts empty with each run of this program
    // and is removed along with the folder.
    environment.insert("XDG_DATA_HOME", Path(dataHome));
    return environment;
  }

  // Whole runs, single shards and merges all go through here and share one data home; only the
  // shards started by Parallel have the other.
  Outcome Check(const QStringList& args) {
    return test::RunProgram(test::CheckBinary(), args + Common(), {},
                            MachineEnvironment("whole-data"));
  }

  // The job runner: four copies of the command, each told its number by PARALLEL_SEQ; "{#}" in
  // an argument becomes that number.
  Outcome Parallel(const QStringList& args) {
    const QString parallel = QStandardPaths::findExecutable("parallel");
    if (parallel.isEmpty()) return {};
    QProcessEnvironment environment = MachineEnvironment("shard-data");
    // A machine that itself runs the tests as a job of an array, or under GNU parallel, may have
    // these set, and the four copies would inherit them. The number they are to go by is the
    // PARALLEL_SEQ that parallel sets for each.
    for (const char* other : {"JOB_COMPLETION_INDEX", "SLURM_ARRAY_TASK_ID", "PARALLEL_SEQ"})
      environment.remove(other);
    // The values after ":::" only make four jobs: with -N0 each job takes one value and puts none
    // on the command line. -j 4 lets all four run at once. The numbers count from 1, so the files
    // are list1 to list4, while a shard named outright, as in "0/4", counts from 0.
    return test::RunProgram(
        parallel,
        QStringList{"--will-cite", "-N0", "-j", "4", test::CheckBinary(), "--shard", "auto/4"} +
            args + Common() + QStringList{":::", "1", "2", "3", "4"},
        {}, environment);
  }

  static QByteArray Read(const QString& path) { return test::ReadWholeFile(path); }

  // The hosts of a project's rows.
  static std::set<QString> HostsOf(const QString& project) {
    std::set<QString> hosts;
    const QList<QByteArray> lines = Read(project).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QList<QByteArray> cells = lines[i].split(',');
      if (cells.size() > 1) hosts.insert(QUrl(QString::fromUtf8(cells[1])).host());
    }
    return hosts;
  }

 private slots:
  // Qt Test calls this before the first test and runs none of them if it fails, so the tests can
  // count on the servers and on parallel being there.
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY2(!QStandardPaths::findExecutable("parallel").isEmpty(),
             "GNU parallel is needed (scripts/setup-deps.sh installs it)");
    const auto serve = [this](const Request& request) {
      return Page(RowOf(request.target), changed_);
    };
    for (int h = 0; h < kHosts; ++h) {
      hosts_.push_back(std::make_unique<TestServer>(TestServer::Tls::None, 0,
                                                    "127.0.0." + std::to_string(h + 2)));
      hosts_.back()->Handle(serve);
    }
    // Ranks from 0 to 3: many rows share one.
    ranks_.Handle([](const Request& request) {
      return Action::Ok("Rank_1:1:" + std::to_string(RowOf(request.target) % 4));
    });
  }

  // 2,000 rows over 50 hosts in 4 shards, checked and then checked again after their pages
  // changed: each merge equals the one run over the whole list.
  void shardsMergeIntoOneRun() {
    // Set here rather than trusted from the start, as the tests can also be run singly or in
    // another order.
    changed_ = false;
    QVERIFY(test::WriteWholeFile(Path("list.txt"), List(2000, kHosts).toUtf8()));
    Outcome whole = Check({"--target", kTarget, Path("list.txt"), "--project", Path("whole.csv"),
                           "--jsonl", Path("whole.jsonl"), "--csv", Path("whole-export.csv"),
                           "--html", Path("whole.html")});
    QCOMPARE(whole.status, 0);
    Outcome shards = Parallel({"--target", kTarget, Path("list.txt"), "--project",
                               Path("list{#}.csv"), "--jsonl", Path("list{#}.jsonl")});
    QVERIFY2(shards.status == 0, shards.err.constData());
    Outcome merged = Check({"--merge", Path("merged.csv"), Path("list1.csv"), Path("list2.csv"),
                            Path("list3.csv"), Path("list4.csv"), "--jsonl", Path("merged.jsonl"),
                            "--csv", Path("merged-export.csv"), "--html", Path("merged.html")});
    QVERIFY2(merged.status == 0, merged.err.constData());
    // These files are compared byte for byte, so a time or a file name of the run that slipped
    // into one of them would fail here. The JSON Lines do carry times, and go through Untimed.
    QCOMPARE(Read(Path("merged.csv")), Read(Path("whole.csv")));
    QCOMPARE(Read(Path("merged-export.csv")), Read(Path("whole-export.csv")));
    QCOMPARE(Read(Path("merged.html")), Read(Path("whole.html")));
    QVERIFY(Untimed(Read(Path("merged.jsonl"))) == Untimed(Read(Path("whole.jsonl"))));
    QCOMPARE(Untimed(Read(Path("merged.jsonl"))).size(), std::size_t{2000});

    // No host is in two shards, and every host is in one.
    std::map<QString, int> shardOfHost;
    // emplace keeps the first shard seen for a host and reports false when a later shard brings
    // the same host again.
    for (int k = 1; k <= 4; ++k)
      for (const QString& host : HostsOf(Path("list%1.csv").arg(k))) {
        const auto [at, fresh] = shardOfHost.emplace(host, k);
        QVERIFY2(fresh, qPrintable(host + " is in two shards"));
      }
    QCOMPARE(shardOfHost.size(), std::size_t{kHosts});

    // Checked again after the pages changed: projects, JSON Lines and changes.
    changed_ = true;
    // The whole run and the shards both start from whole.csv, so they compare the changed pages
    // with the same earlier results.
    whole = Check({"--rerun", Path("whole.csv"), "--project", Path("again.csv"), "--jsonl",
                   Path("again.jsonl"), "--changes", Path("again.changes")});
    QCOMPARE(whole.status, 3);
    shards = Parallel({"--rerun", Path("whole.csv"), "--project", Path("again{#}.csv"), "--jsonl",
                       Path("again{#}.jsonl"), "--changes", Path("again{#}.changes")});
    // GNU parallel's own status counts the jobs that ended with a status other than 0, and a shard
    // that finds lost links may be one of them. So it cannot be held to 0 or 3 here; the merge's
    // status is checked instead.
    QVERIFY2(shards.status != -1, shards.err.constData());
    merged = Check({"--merge", Path("merged-again.csv"), Path("again1.csv"), Path("again2.csv"),
                    Path("again3.csv"), Path("again4.csv"), "--jsonl", Path("merged-again.jsonl"),
                    "--changes", Path("merged-again.changes")});
    // Links were lost: the merge's status says so, as the run's does.
    QVERIFY2(merged.status == 3, merged.err.constData());
    QCOMPARE(Read(Path("merged-again.csv")), Read(Path("again.csv")));
    QVERIFY(Untimed(Read(Path("merged-again.jsonl"))) == Untimed(Read(Path("again.jsonl"))));
    const auto changes = Untimed(Read(Path("again.changes")));
    // Of the 2,000 rows, 257 lose their link and 314 gain one, before counting changes of anchor
    // or rel. The floor keeps the next check from passing on two files that are nearly empty.
    QVERIFY(changes.size() > 200);
    QVERIFY(Untimed(Read(Path("merged-again.changes"))) == changes);
  }

  // A list whose rows all have one host: three of the four shards hold nothing, and still say
  // so, and the merge is the one run.
  void emptyShardsStillMerge() {
    changed_ = false;
    QVERIFY(test::WriteWholeFile(Path("one.txt"), List(5, 1).toUtf8()));
    QCOMPARE(Check({"--target", kTarget, Path("one.txt"), "--project", Path("one.csv")}).status, 0);
    QStringList parts;
    // All four projects go to the merge, the empty ones too: it refuses a set with a number
    // missing, so a shard without rows must still write its project and exit 0.
    for (int k = 0; k < 4; ++k) {
      parts << Path("one%1.csv").arg(k);
      const Outcome shard = Check({"--target", kTarget, Path("one.txt"), "--shard",
                                   QStringLiteral("%1/4").arg(k), "--project", parts.back()});
      QCOMPARE(shard.status, 0);
    }
    const Outcome merged = Check(QStringList{"--merge", Path("one-merged.csv")} + parts);
    QVERIFY2(merged.status == 0, merged.err.constData());
    QCOMPARE(Read(Path("one-merged.csv")), Read(Path("one.csv")));
  }

  // A shard stopped before all its rows says so in its sidecar, and the merge will not have it.
  void aShardStoppedHalfWayIsRefused() {
    // An address beyond those of hosts_, whose server leaves every request without an answer, so
    // the run is still busy with its first row when the signal comes.
    TestServer silent(TestServer::Tls::None, 0, "127.0.0.60");
    silent.Handle([](const Request&) { return Action::Silence(); });
    QString list;
    for (int r = 1; r <= 3; ++r)
      list += QString::fromStdString(silent.Url("/row" + std::to_string(r))) + "\n";
    QVERIFY(test::WriteWholeFile(Path("silent.txt"), list.toUtf8()));
    // Check returns only once the program has ended, and this run must be signalled while it
    // works.
    QProcess run;
    // The last options repeat two of those in Common() with smaller values: one job and one second
    // in place of 16 and 5.
    run.start(test::CheckBinary(), QStringList{"--target", kTarget, Path("silent.txt"), "--shard",
                                               "0/1", "--project", Path("cut.csv")} +
                                       Common() + QStringList{"--jobs", "1", "--timeout", "1"});
    // Waiting for the first request makes sure the run has begun its list; a signal sent straight
    // after the start could end the program before it had anything to write.
    QVERIFY(silent.WaitForRequests(1, std::chrono::seconds(30)));
    ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitCode(), 4);
    // The newlines on both sides match a whole line of the sidecar. The "cut short" case below
    // forges this same line.
    QVERIFY(Read(Path("cut.csv.shard")).contains("\nchecked part\n"));
    const Outcome merged = Check({"--merge", Path("cut-merged.csv"), Path("cut.csv")});
    QCOMPARE(merged.status, 1);
    QVERIFY2(merged.err.contains("was cut short"), merged.err.constData());
    QVERIFY(!QFile::exists(Path("cut-merged.csv")));
  }

  // One row per merge: the project files to join, the options for its outputs, the damage done to
  // the copies beforehand, and a part of the expected error. An empty damage leaves the copies as
  // they are, and an empty message means the merge must succeed. A new damage word needs its own
  // branch in the test.
  void mergeRefusesShardsThatDoNotMakeOneList_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    const QStringList four{"a0.csv", "a1.csv", "a2.csv", "a3.csv"};
    const QStringList jsonl{"--jsonl", "out.jsonl"};
    // The control: the untouched shards do merge, so a refusal in another row comes from what that
    // row changes.
    QTest::newRow("all there") << four << jsonl << ""
                               << "";
    QTest::newRow("a shard missing") << QStringList{"a0.csv", "a1.csv", "a3.csv"} << jsonl << ""
                                     << "shard 2/4 is missing";
    QTest::newRow("a shard twice") << (four + QStringList{"a2.csv"}) << jsonl << ""
                                   << "shard 2/4 is given twice";
    QTest::newRow("another list") << QStringList{"a0.csv", "a1.csv", "a2.csv", "b3.csv"} << jsonl
                                  << ""
                                  << "are shards of different lists";
    QTest::newRow("another target")
        << QStringList{"a0.csv", "c1.csv", "a2.csv", "a3.csv"} << jsonl << ""
        << "for different targets";
    QTest::newRow("another N") << QStringList{"a0.csv", "a1.csv", "a2.csv", "a3.csv", "d2.csv"}
                               << jsonl << ""
                               << "split the list into 4 and 3 shards";
    QTest::newRow("cut short") << four << jsonl << "cut short"
                               << "was cut short";
    QTest::newRow("project truncated") << four << jsonl << "truncate project"
                                       << "is not the project its run wrote";
    QTest::newRow("row dropped") << four << jsonl << "drop row"
                                 << "and its sidecar names";
    QTest::newRow("row in two shards") << four << jsonl << "move row"
                                       << "is in both";
    QTest::newRow("list claimed longer") << four << jsonl << "longer list"
                                         << "their list has";
    QTest::newRow("no sidecar") << four << jsonl << "remove sidecar"
                                << "is no shard's project";
    QTest::newRow("damaged sidecar") << four << jsonl << "damage sidecar"
                                     << "is damaged";
    QTest::newRow("JSON Lines changed") << four << jsonl << "edit jsonl"
                                        << "is not the JSON Lines the run of";
    QTest::newRow("written over a shard") << four << QStringList{"--jsonl", "a2.jsonl"} << ""
                                          << "is a shard's file";
    // The shards are made with --jsonl but without --changes, so they have nothing to join into
    // this output.
    QTest::newRow("no changes file") << four << QStringList{"--changes", "out.changes"} << ""
                                     << "has no changes file to join";
  }

  // Each refusal exits 1, says why, and writes nothing.
  void mergeRefusesShardsThatDoNotMakeOneList() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, outputs);
    QFETCH(QString, damage);
    QFETCH(QString, message);
    changed_ = false;
    // The shards, made once: list a in 4, list b in 4, list a for another target, list a in 3.
    if (!QFile::exists(Path("small/a3.csv"))) {
      // Made by whichever row of the table runs first and kept in dir_ for the later ones, which
      // work on copies only.
      QVERIFY(QDir(dir_.path()).mkpath("small"));
      QVERIFY(test::WriteWholeFile(Path("small/a.txt"), List(40, 10).toUtf8()));
      QVERIFY(test::WriteWholeFile(Path("small/b.txt"), List(40, 10, 3).toUtf8()));
      const auto shard = [&](const char* list, const char* target, const QString& name,
                             const QString& which) {
        const Outcome outcome = Check(
            {"--target", target, Path("small/%1.txt").arg(list), "--shard", which, "--project",
             Path("small/" + name + ".csv"), "--jsonl", Path("small/" + name + ".jsonl")});
        QVERIFY2(outcome.status == 0, outcome.err.constData());
      };
      for (int k = 0; k < 4; ++k)
        shard("a", kTarget, QString("a%1").arg(k), QString("%1/4").arg(k));
      // Each of these could pass for a member of list a's set: b3 takes the place of a3 and c1
      // that of a1, while d2 is added from a split into three.
      shard("b", kTarget, "b3", "3/4");
      shard("a", "http://other.test/", "c1", "1/4");
      shard("a", kTarget, "d2", "2/3");
    }
    // A fresh copy for each row of the table, so damage done for one never reaches the next.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    for (const QString& name : QDir(Path("small")).entryList(QDir::Files))
      QVERIFY(QFile::copy(Path("small/" + name), work.filePath(name)));
    const auto rewrite = [&](const QString& name, const std::function<void(QByteArray&)>& edit) {
      QByteArray bytes = Read(work.filePath(name));
      edit(bytes);
      QVERIFY(test::WriteWholeFile(work.filePath(name), bytes));
    };
    // The shard damaged is one that holds rows.
    QString holder;
    // More than one newline means the header and at least one row. With ten hosts over four shards
    // a shard may be empty, and there would be nothing in it to drop or steal.
    for (const QString name : {"a1.csv", "a2.csv", "a0.csv", "a3.csv"})
      if (Read(work.filePath(name)).count('\n') > 1 && holder.isEmpty()) holder = name;
    // The lines after "rows N", one for each row of the shard. If that line is not found the list
    // is empty, and value(0) then gives empty bytes instead of failing.
    const auto sidecarRows = [&](const QString& name) {
      const QList<QByteArray> lines = Read(work.filePath(name + ".shard")).split('\n');
      qsizetype rows = 0;
      while (rows < lines.size() && !lines[rows].startsWith("rows ")) ++rows;
      return lines.mid(rows + 1);
    };
    if (damage == "cut short") {
      rewrite(holder + ".shard", [](QByteArray& b) { b.replace("checked all", "checked part"); });
    } else if (damage == "truncate project") {
      // Cuts off exactly the last row. The search starts before the final line end, finds the one
      // that closes the row above, and keeps the file up to and including it: "H\r\nA\r\nB\r\n"
      // becomes "H\r\nA\r\n". What is left is still well-formed CSV, so only a comparison with the
      // sidecar can tell.
      rewrite(holder,
              [](QByteArray& b) { b.chop(b.size() - b.lastIndexOf("\r\n", b.size() - 3) - 2); });
    } else if (damage == "drop row") {
      // Takes out the first row's line and lowers the count with it, say from "rows 12" to "rows
      // 11". The sidecar then agrees with itself and disagrees only with the project.
      rewrite(holder + ".shard", [&](QByteArray& b) {
        const QByteArray first = sidecarRows(holder).value(0);
        const int rows = static_cast<int>(Read(work.filePath(holder)).count('\n')) - 1;
        b.replace("rows " + QByteArray::number(rows) + "\n" + first + "\n",
                  "rows " + QByteArray::number(rows - 1) + "\n");
      });
    } else if (damage == "move row") {
      // A row of one shard also claimed by another.
      QString other;
      // The last shard that holds rows and is not the holder, as the loop does not stop at the
      // first.
      for (const QString name : {"a0.csv", "a1.csv", "a2.csv", "a3.csv"})
        if (name != holder && Read(work.filePath(name)).count('\n') > 1) other = name;
      const QByteArray stolen = sidecarRows(other).value(0).split(' ').value(0);
      rewrite(holder + ".shard", [&](QByteArray& b) {
        const QByteArray first = sidecarRows(holder).value(0).split(' ').value(0);
        // The search starts at the "rows " line and includes the newline, so it finds the word
        // where a row's line begins; the + 1 steps past that newline. Only this first word is
        // replaced, which leaves the number of rows as it was.
        const qsizetype at = b.indexOf("\n" + first, b.indexOf("rows ")) + 1;
        b.replace(at, first.size(), stolen);
      });
    } else if (damage == "longer list") {
      // All four sidecars get the same new length, so they still agree with each other, and only
      // the rows they hold show that the list is not complete.
      for (const QString name : {"a0.csv", "a1.csv", "a2.csv", "a3.csv"})
        rewrite(name + ".shard", [](QByteArray& b) { b.replace(" 40\n", " 2000000000\n"); });
    } else if (damage == "remove sidecar") {
      QVERIFY(QFile::remove(work.filePath(holder + ".shard")));
    } else if (damage == "damage sidecar") {
      rewrite(holder + ".shard", [](QByteArray& b) { b.chop(4); });
    } else if (damage == "edit jsonl") {
      // The added line is valid JSON, so the file still reads as JSON Lines and differs only from
      // what the run wrote.
      const QString jsonl = QString(holder).replace(".csv", ".jsonl");
      rewrite(jsonl, [](QByteArray& b) { b.append("{}\n"); });
    }

    QStringList args{"--merge", work.filePath("out.csv")};
    for (const QString& file : files) args << work.filePath(file);
    // Options and file names alternate: "--jsonl" stays as it is, and "out.jsonl" becomes a path
    // in this row's folder, which the table could not know.
    for (qsizetype i = 0; i < outputs.size(); ++i)
      args << (i % 2 == 0 ? outputs[i] : work.filePath(outputs[i]));
    const auto folder = [&work] {
      std::map<QString, QByteArray> held;
      for (const QString& name : QDir(work.path()).entryList(QDir::Files))
        held[name] = Read(work.filePath(name));
      return held;
    };
    // Taken after the damage and just before the merge, so the comparison at the end sees only
    // what the merge did: a file made, removed or changed.
    const std::map<QString, QByteArray> before = folder();
    const Outcome outcome = Check(args);
    if (message.isEmpty()) {
      QVERIFY2(outcome.status == 0, outcome.err.constData());
      QVERIFY(QFile::exists(work.filePath("out.csv")));
      return;
    }
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.err.contains(message.toUtf8()), outcome.err.constData());
    QVERIFY2(outcome.err.contains("nothing was written"), outcome.err.constData());
    // No file made, none changed.
    QVERIFY(folder() == before);
  }
};

}  // namespace
}  // namespace corvenna

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(corvenna::ShardMergeTest)
#include "ShardMergeTest.moc"
