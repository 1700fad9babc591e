// corvenna-check fed by strangers: pages, lists and project files it did not write, and the
// signals and files a scheduled run meets.
#include <sys/resource.h>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <string>
#include <vector>

#include "support/ProcessStatus.h"
#include "support/ProgramRun.h"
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
    return test::RunProgram(CORVENNA_CHECK_BINARY, args, input);
  }

  QString Path(const QString& name) const { return dir_.filePath(name); }
  QByteArray Url(const std::string& path) const {
    return QByteArray::fromStdString(server_.Url(path));
  }

 private slots:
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
    process.start(CORVENNA_CHECK_BINARY,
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
    process.start(CORVENNA_CHECK_BINARY,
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
        test::RunProgram(CORVENNA_CHECK_BINARY,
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
