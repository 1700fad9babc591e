// corvenna-check fed by strangers: pages, lists and project files it did not write, and the
// signals and files a scheduled run meets.
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "support/BuildPaths.h"
#include "support/DomainRanksFile.h"
#include "support/ProcessStatus.h"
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
constexpr const char* kHeader = "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow\r\n";

using Outcome = test::ProgramOutcome;

class UntrustedInputTest : public QObject {
  Q_OBJECT

 private:
  TestServer server_;
  QTemporaryDir dir_;

  Outcome Run(QStringList args, const QByteArray& input = {}) {
    args << "--pagerank-host" << QString::fromStdString(server_.Url(""));
    return test::RunProgram(test::CheckBinary(), args, input);
  }

  QString Path(const QString& name) const { return dir_.filePath(name); }
  QByteArray Url(const std::string& path) const {
    return QByteArray::fromStdString(server_.Url(path));
  }

  test::TestDataHome dataHome_;

 private slots:
  void init() { dataHome_.Renew(); }

  void initTestCase() {
    QVERIFY(dir_.isValid());
    // Every page links to the target with an anchor text holding a comma; ranks tie at 1.
    // /hang sends half a page that links to the target and then nothing; /silent never answers.
    server_.Handle([](const Request& request) {
      if (request.target.rfind("/tbr?", 0) == 0) return Action::Ok("Rank_1:1:1");
      if (request.target == "/hang")
        return Action::Raw(
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n"
            "<p><a href=\"http://my.test/\">half</a>",
            Action::Then::Hang);
      if (request.target == "/silent") return Action::Silence();
      return Action::Ok("<a href=\"http://my.test/\">shoes, cheap</a>");
    });
  }

  // The README's cron line, over and over, on a project whose addresses hold more dashes than
  // its rows hold commas.
  void cronLineKeepsEveryRow() {
    const QString project = Path("links.csv");
    QByteArray list;
    for (int row = 1; row <= 3; ++row)
      list +=
          Url("/the-best-running-shoe-review-site-for-you-" + std::to_string(row) + ".html") + "\n";
    QCOMPARE(Run({"--target", kTarget, "--project", project}, list).status, 0);
    // The plain rerun, then the README's nightly line.
    const QStringList rounds[] = {
        {"--rerun", project, "--project", project},
        {"--rerun", project, "--project", project, "--changes", "-", "--quiet"}};
    for (const QStringList& args : rounds) {
      const Outcome outcome = Run(args);
      QVERIFY2(outcome.status == 0, outcome.err.constData());
      const QByteArray saved = test::ReadWholeFile(project);
      for (int row = 1; row <= 3; ++row)
        QVERIFY2(
            saved.contains(
                "," +
                Url("/the-best-running-shoe-review-site-for-you-" + std::to_string(row) + ".html") +
                ",1,\"<a href=\"\"http://my.test/\"\">shoes, cheap</a>\",Yes,Yes\r\n"),
            saved.constData());
    }
  }

  // Signals during a rerun. The fast row is checked first; then the signals come while the two
  // other pages are under way. A stop lets them end within their bounds; an abort leaves their
  // rows as they were: the cells of an earlier check, or the "-" of a row never checked.
  void signalsDuringARun_data() {
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<bool>("aborted");
    QTest::newRow("Ctrl+C twice") << QList<int>{SIGINT, SIGINT} << true;
    QTest::newRow("SIGTERM") << QList<int>{SIGTERM} << false;
    QTest::newRow("SIGHUP") << QList<int>{SIGHUP} << false;
    QTest::newRow("SIGTERM twice") << QList<int>{SIGTERM, SIGTERM} << false;
    QTest::newRow("SIGTERM, then Ctrl+C") << QList<int>{SIGTERM, SIGINT} << true;
  }

  void signalsDuringARun() {
    QFETCH(QList<int>, sent);
    QFETCH(bool, aborted);
    const QString project = Path("signalled.csv");
    const QByteArray before =
        QByteArray(kHeader) + "1," + Url("/fast") +
        ",,\"<a href=\"\"http://my.test/\"\">-</a>\",,\r\n2," + Url("/hang") +
        ",5,\"<a href=\"\"http://my.test/\"\">old, anchor</a>\",Yes,No\r\n3," + Url("/silent") +
        ",,\"<a href=\"\"http://my.test/\"\">-</a>\",,\r\n";
    QVERIFY(test::WriteWholeFile(project, before));
    QProcess process;
    process.start(test::CheckBinary(),
                  {"--rerun", project, "--project", project, "--timeout", "1", "--pagerank-host",
                   QString::fromStdString(server_.Url(""))});
    QByteArray err;
    QElapsedTimer clock;
    clock.start();
    while (!err.contains("1/3 ") && clock.elapsed() < 20000) {
      process.waitForReadyRead(100);
      err += process.readAllStandardError();
    }
    QVERIFY2(err.contains("1/3 linked"), err.constData());
    for (const int signal : sent) {
      ::kill(static_cast<pid_t>(process.processId()), signal);
      QTest::qWait(300);
    }
    // An abort may have ended the run during the waits above.
    QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(30000));
    err += process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 4);
    QVERIFY2(err.contains("stopping; waiting for the running pages"), err.constData());
    const QByteArray saved = test::ReadWholeFile(project);
    QVERIFY2(
        saved.contains("/fast,1,\"<a href=\"\"http://my.test/\"\">shoes, cheap</a>\",Yes,Yes\r\n"),
        saved.constData());
    if (aborted) {
      QVERIFY2(
          saved.contains("/hang,5,\"<a href=\"\"http://my.test/\"\">old, anchor</a>\",Yes,No\r\n"),
          saved.constData());
      QVERIFY2(
          saved.contains("/silent,\"\",\"<a href=\"\"http://my.test/\"\">-</a>\",\"\",\"\"\r\n"),
          saved.constData());
      QVERIFY2(err.contains("1 of 3 rows checked") && err.contains("1 linked, 2 not checked\n"),
               err.constData());
    } else {
      QVERIFY2(!saved.contains("-</a>"), saved.constData());
      QVERIFY2(err.contains("3 of 3 rows checked"), err.constData());
    }
  }

  // Outputs that are not regular files stay what they are; a file size limit is a write error.
  void outputsThatAreNotFiles_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("sizeLimit");  // RLIMIT_FSIZE in bytes, 0 for none
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("dash") << QStringList{"--csv", "-"} << 0 << 0 << QByteArray(kHeader)
                          << QByteArray("10 of 10 rows checked");
    QTest::newRow("/dev/stdout") << QStringList{"--csv", "/dev/stdout"} << 0 << 0
                                 << QByteArray(kHeader) << QByteArray("10 of 10 rows checked");
    QTest::newRow("file size limit")
        << QStringList{"--csv", Path("limited.csv")} << 600 << 1 << QByteArray()
        << ("Cannot save file \"" + Path("limited.csv") + "\". ").toUtf8();
  }

  void outputsThatAreNotFiles() {
    QFETCH(QStringList, args);
    QFETCH(int, sizeLimit);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QByteArray list;
    for (int row = 1; row <= 10; ++row)
      list += Url("/a-page-with-a-rather-long-address-" + std::to_string(row)) + "\n";
    QProcess process;
    if (sizeLimit > 0)
      process.setChildProcessModifier([sizeLimit] {
        const rlimit limit{static_cast<rlim_t>(sizeLimit), static_cast<rlim_t>(sizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      });
    process.start(test::CheckBinary(),
                  QStringList{"--target", kTarget} + args +
                      QStringList{"--pagerank-host", QString::fromStdString(server_.Url(""))});
    process.write(list);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(30000));
    const QByteArray gotOut = process.readAllStandardOutput();
    const QByteArray gotErr = process.readAllStandardError();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == status, gotErr.constData());
    QVERIFY2(out.isEmpty() ? gotOut.isEmpty() : gotOut.startsWith(out), gotOut.constData());
    QVERIFY2(gotErr.contains(err), gotErr.constData());
  }

  // Progress lines go to logs and terminals: no user name or password, no raw control bytes; the
  // toolbar service is not told them either, while the page's own server still is.
  void progressShowsNoSecretsNorControlBytes() {
    const std::size_t before = server_.RequestCount();
    const std::string port = std::to_string(server_.Port());
    const QByteArray list = "http://alice:S3cret@127.0.0.1:" + QByteArray::fromStdString(port) +
                            "/login\nhttp://127.0.0.1:" + QByteArray::fromStdString(port) +
                            "/x\x1B]0;owned\x07\x1B[31m\x7F\n";
    const Outcome outcome = Run({"--target", kTarget, "--csv", Path("secrets.csv")}, list);
    QCOMPARE(outcome.status, 0);
    QVERIFY2(!outcome.err.contains("S3cret") && !outcome.err.contains("alice"),
             outcome.err.constData());
    QVERIFY2(
        outcome.err.contains(" http://127.0.0.1:" + QByteArray::fromStdString(port) + "/login\n"),
        outcome.err.constData());
    for (const char control : {'\x1B', '\x07', '\x7F'})
      QVERIFY2(!outcome.err.contains(control), outcome.err.toPercentEncoding().constData());
    QVERIFY2(outcome.err.contains("/x\\x1B]0;owned\\x07\\x1B[31m\\x7F\n"), outcome.err.constData());
    const auto requests = server_.Requests();
    bool loggedIn = false;
    for (std::size_t i = before; i < requests.size(); ++i) {
      const Request& request = requests[i];
      if (request.target.rfind("/tbr?", 0) == 0) {
        QVERIFY2(request.target.find("alice") == std::string::npos &&
                     request.target.find("S3cret") == std::string::npos,
                 request.target.c_str());
      } else if (request.target == "/login") {
        loggedIn =
            request.Header("Authorization") == std::optional<std::string>("Basic YWxpY2U6UzNjcmV0");
      }
    }
    QVERIFY(loggedIn);
  }

  // A list's user names and passwords reach the pages, and no output but the project: the
  // changes the cron line mails, the JSON Lines, the export, the report and the error of a failed
  // import each show the user with "***" for the password.
  void passwordsStayOutOfEveryOutput() {
    TestServer pages;
    const std::string base = "127.0.0.1:" + std::to_string(pages.Port());
    pages.Handle([base](const Request& request) {
      // The first page sends the checker on with the password in the address.
      if (request.target == "/first")
        return Action::Redirect("http://alice:S3cret@" + base + "/second", 302);
      if (request.target == "/missing.gz") return Action::Http(404, "no ranks");
      return Action::Ok("<a href=\"http://my.test/\">shoes</a>");
    });
    const QByteArray url = QByteArray::fromStdString("http://alice:S3cret@" + base + "/first");
    const QByteArray bare = QByteArray::fromStdString("alice:S3cret@" + base + "/third");
    const QString project = Path("private.csv");
    QVERIFY(test::WriteWholeFile(
        project, QByteArray(kHeader) + "1," + url +
                     ",,\"<a href=\"\"http://my.test/\"\">not found</a>\",No,No\r\n2," + bare +
                     ",,\"<a href=\"\"http://my.test/\"\">not found</a>\",No,No\r\n"));
    const Outcome outcome = Run({"--rerun", project, "--project", project, "--changes", "-",
                                 "--jsonl", Path("private.jsonl"), "--csv",
                                 Path("private-export.csv"), "--html", Path("private.html")});
    QVERIFY2(outcome.status == 0, outcome.err.constData());
    QVERIFY2(test::ReadWholeFile(project).contains(url + ","), "the project keeps the list");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", Path("data"));
    const Outcome import = test::RunProgram(
        test::CheckBinary(),
        {"--import-ranks", QString::fromStdString("http://alice:S3cret@" + base + "/missing.gz")},
        {}, environment);
    QCOMPARE(import.status, 1);

    const std::pair<const char*, QByteArray> outputs[] = {
        {"changes", outcome.out},
        {"JSON Lines", test::ReadWholeFile(Path("private.jsonl"))},
        {"export", test::ReadWholeFile(Path("private-export.csv"))},
        {"report", test::ReadWholeFile(Path("private.html"))},
        {"progress", outcome.err},
        {"import error", import.err}};
    for (const auto& [name, bytes] : outputs) {
      QVERIFY2(!bytes.isEmpty(), name);
      QVERIFY2(!bytes.contains("S3cret"), (name + (": " + bytes)).constData());
    }
    for (const auto& [name, bytes] : {outputs[0], outputs[1], outputs[2], outputs[3], outputs[5]})
      QVERIFY2(bytes.contains("alice:***@"), (name + (": " + bytes)).constData());
    // The final address after the redirect and the list line without its scheme.
    QVERIFY2(outputs[1].second.contains("\"final_url\":\"http://alice:***@" +
                                        QByteArray::fromStdString(base) + "/second\""),
             outputs[1].second.constData());
    QVERIFY2(
        outputs[2].second.contains(",alice:***@" + QByteArray::fromStdString(base) + "/third,"),
        outputs[2].second.constData());
  }

  // An anchor that drives a terminal (title, colour, bell) reaches standard output escaped when
  // that is a terminal, and as it is when it is a pipe or a file.
  void standardOutputEscapesControlBytesOnlyOnATerminal_data() {
    QTest::addColumn<QString>("output");
    QTest::newRow("terminal") << "terminal";
    QTest::newRow("pipe") << "pipe";
    QTest::newRow("file") << "file";
  }

  void standardOutputEscapesControlBytesOnlyOnATerminal() {
    QFETCH(QString, output);
    TestServer pages;
    pages.Handle([](const Request&) {
      return Action::Ok(
          "<a href=\"http://my.test/\">x\x1B]0;owned\x07\x1B[31mred\xC2\x9B"
          "2J</a>");
    });
    const QByteArray list = QByteArray::fromStdString(pages.Url("/page")) + "\n";
    const QByteArray raw =
        "x\x1b]0;owned\x07\x1b[31mred\xC2\x9B"
        "2j";
    const QByteArray escaped = "x\\x1B]0;owned\\x07\\x1B[31mred\\xC2\\x9B2j";
    QProcess process;
    int terminal = -1;
    if (output == "terminal") {
      int follower = -1;
      QVERIFY(::openpty(&terminal, &follower, nullptr, nullptr, nullptr) == 0);
      process.setStandardOutputFile(QString::fromLocal8Bit(::ptsname(terminal)));
      ::close(follower);
    } else if (output == "file") {
      process.setStandardOutputFile(Path("terminal-out.csv"));
    }
    process.start(test::CheckBinary(),
                  {"--target", kTarget, "--pagerank-host", QString::fromStdString(pages.Url(""))});
    process.write(list);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QByteArray shown;
    if (output == "terminal") {
      // What the terminal received, all of it there since the program has ended.
      ::fcntl(terminal, F_SETFL, ::fcntl(terminal, F_GETFL) | O_NONBLOCK);
      char buffer[4096];
      for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
      ::close(terminal);
    } else if (output == "file") {
      shown = test::ReadWholeFile(Path("terminal-out.csv"));
    } else {
      shown = process.readAllStandardOutput();
    }
    QVERIFY2(shown.contains("/page,0,x"), shown.toPercentEncoding().constData());
    if (output == "terminal") {
      QVERIFY2(shown.contains(escaped), shown.toPercentEncoding().constData());
      for (const char control : {'\x1B', '\x07'})
        QVERIFY2(!shown.contains(control), shown.toPercentEncoding().constData());
      QVERIFY2(!shown.contains("\xC2\x9B"), shown.toPercentEncoding().constData());
    } else {
      QVERIFY2(shown.contains(raw), shown.toPercentEncoding().constData());
    }
  }

  // The program run with its standard input from a file, its output to files: its exit status and
  // its own peak memory in MB, whatever other children this test has waited for.
  static std::pair<int, long long> RunMeasured(const QStringList& args, const QString& input,
                                               const QString& err) {
    std::vector<std::string> texts{test::CheckBinary()};
    for (const QString& arg : args) texts.push_back(arg.toStdString());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.toLocal8Bit().constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.toLocal8Bit().constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {-1, 0};
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return {-1, 0};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss / 1024};
  }

  // A 31 KB gzip that inflates to one anchor of 31 MiB, on 20 rows at --jobs 100: each row keeps
  // 4 KiB of the anchor and says it was cut, the outputs stay small, and the run stays within
  // the memory bound: 512 MiB of pages being downloaded, three times a page for each one being
  // read, and 128 MB besides.
  void longAnchorStaysWithinItsBound() {
    const std::string page = "<a href=\"http://my.test/\">" + std::string(31 << 20, 'x') + "</a>";
    const std::string zipped = test::Gzip(page, 9);
    TestServer pages;
    pages.Handle([&zipped](const Request& request) {
      if (request.target.rfind("/tbr?", 0) == 0) return Action::Ok("Rank_1:1:1");
      return Action::Http(200, zipped, {"Content-Type: text/html", "Content-Encoding: gzip"});
    });
    QByteArray list;
    for (int row = 1; row <= 20; ++row)
      list += QByteArray::fromStdString(pages.Url("/p" + std::to_string(row))) + "\n";
    QVERIFY(test::WriteWholeFile(Path("long-anchor.txt"), list));
    const auto [status, peakMb] = RunMeasured(
        {"--target", kTarget, "--jobs", "100", "--project", Path("long-anchor.csv"), "--csv",
         Path("long-anchor-export.csv"), "--jsonl", Path("long-anchor.jsonl"), "--html",
         Path("long-anchor.html"), "--pagerank-host", QString::fromStdString(pages.Url(""))},
        Path("long-anchor.txt"), Path("long-anchor.err"));
    QVERIFY2(status == 0, test::ReadWholeFile(Path("long-anchor.err")).constData());
    const QByteArray jsonl = test::ReadWholeFile(Path("long-anchor.jsonl"));
    QCOMPARE(jsonl.count("\"anchor_cut\":true"), 20);
    QVERIFY(jsonl.contains("\"anchor_text\":\"" + QByteArray(4096, 'x') + "\""));
    for (const char* name :
         {"long-anchor.csv", "long-anchor-export.csv", "long-anchor.jsonl", "long-anchor.html"}) {
      const qint64 bytes = QFileInfo(Path(name)).size();
      QVERIFY2(bytes > 20 * 4096 && bytes < 20 * 2 * 4096 + 20000,
               qPrintable(QString("%1: %2 bytes").arg(name).arg(bytes)));
    }
    if (test::kSanitized) {
      qInfo("peak %lld MB, not judged under a sanitizer", peakMb);
      return;
    }
    const long long readers = std::max(1, QThread::idealThreadCount());
    QVERIFY2(peakMb < 512 + readers * 3 * 32 + 128, qPrintable(QString("peak %1 MB").arg(peakMb)));
    qInfo("peak %lld MB", peakMb);
  }

  // Four pages at the size bound, nothing but line breaks, checked at once: the batch command's
  // peak memory stays within four times the bound for each page and 64 MB besides. It is the
  // largest child this test has waited for, so the kernel's figure for children is its own.
  void worstPagesStayWithinTheMemoryBound() {
    TestServer pages;
    const std::string body(32 * 1024 * 1024 - 4096, '\n');
    pages.Handle([&body](const Request& request) {
      if (request.target.rfind("/tbr?", 0) == 0) return Action::Ok("Rank_1:1:1");
      return Action::Ok(body);
    });
    QByteArray list;
    for (int page = 1; page <= 4; ++page)
      list += QByteArray::fromStdString(pages.Url("/p" + std::to_string(page))) + "\n";
    const Outcome outcome =
        test::RunProgram(test::CheckBinary(),
                         {"--target", kTarget, "--jobs", "4", "--csv", Path("big.csv"),
                          "--pagerank-host", QString::fromStdString(pages.Url(""))},
                         list);
    QVERIFY2(outcome.status == 0, outcome.err.constData());
    QVERIFY2(outcome.err.contains("4 link missing"), outcome.err.constData());
    rusage children{};
    QCOMPARE(getrusage(RUSAGE_CHILDREN, &children), 0);
    const long long peakMb = children.ru_maxrss / 1024;
    if (test::kSanitized) {
      qInfo("peak %lld MB, not judged under a sanitizer", peakMb);
      return;
    }
    QVERIFY2(peakMb < 4 * 32 * 4 + 64, qPrintable(QString("peak %1 MB").arg(peakMb)));
  }

  // A NUL in a project's cell is a byte of it: a rerun saves every row back.
  void rerunKeepsTheRowsAfterANul() {
    const QString project = Path("nul.csv");
    QByteArray bytes =
        QByteArray(kHeader) + "1," + Url("/n1") + ",,\"<a href=\"\"http://my.test/\"\">a";
    bytes += '\0';
    bytes += "b</a>\",,\r\n";
    for (int row = 2; row <= 4; ++row)
      bytes += QByteArray::number(row) + "," + Url("/n" + std::to_string(row)) +
               ",,\"<a href=\"\"http://my.test/\"\">-</a>\",,\r\n";
    QVERIFY(test::WriteWholeFile(project, bytes));
    const Outcome outcome = Run({"--rerun", project, "--project", project});
    QVERIFY2(outcome.status == 0, outcome.err.constData());
    const QByteArray saved = test::ReadWholeFile(project);
    QCOMPARE(saved.count("\r\n"), 5);
    for (int row = 1; row <= 4; ++row)
      QVERIFY2(saved.contains(Url("/n" + std::to_string(row)) + ",1,"), saved.constData());
    QVERIFY(!saved.contains('\0'));
  }

  // A project that does not read back as rows with addresses is refused, and nothing is written.
  void unusableProjectIsRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << QByteArray() << "The file is empty.";
    QTest::newRow("only NULs") << QByteArray(8, '\0') << "no rows below its header";
    QTest::newRow("garbage") << QByteArray("\x01\x02\xFF garbage") << "no rows below its header";
    QTest::newRow("header only") << QByteArray(kHeader) << "no rows below its header";
    QTest::newRow("rows without addresses")
        << QByteArray(kHeader) + "1,,0,x,Yes,Yes\r\n2, ,0,y,No,No\r\n"
        << "No row below the header holds a backlink URL.";
    QByteArray utf16("\xFF\xFE");
    for (const char c : QByteArray(kHeader) + "1,http://h.test/,,,,\r\n") utf16 += c, utf16 += '\0';
    QTest::newRow("UTF-16") << utf16 << "UTF-16";
  }

  void unusableProjectIsRefused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString project = Path("unusable.csv");
    const QString output = Path("unusable-out.csv");
    QVERIFY(test::WriteWholeFile(project, bytes));
    QFile::remove(output);
    const Outcome outcome = Run({"--rerun", project, "--project", project, "--csv", output});
    QCOMPARE(outcome.status, 1);
    QVERIFY2(outcome.err.contains(("Cannot open project \"" + project + "\": ").toUtf8()),
             outcome.err.constData());
    QVERIFY2(outcome.err.contains(reason.toUtf8()), outcome.err.constData());
    QCOMPARE(test::ReadWholeFile(project), bytes);
    QVERIFY(!QFile::exists(output));
  }
};

}  // namespace
}  // namespace corvenna

QTEST_GUILESS_MAIN(corvenna::UntrustedInputTest)
#include "UntrustedInputTest.moc"
