// The files corvenna-check makes beside the user's (journal, PROJECT.previous, lock): never written
// through a link, as private as the project, held by one run at a time, and read back with care.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "support/BuildPaths.h"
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

// Pages that link to the target, and /held, which answers only once the test lets it: a run
// stays between its start and its final write for as long as the test needs.
class Pages final {
 public:
  Pages() {
    server_.Handle([this](const Request& request) {
      if (request.target.rfind("/tbr?", 0) == 0) return Action::Ok("Rank_1:1:1");
      if (request.target.rfind("/held", 0) == 0) {
        ++heldAsked_;
        gate_.wait();
      }
      return Action::Ok("<a href=\"http://my.test/\">here</a>");
    });
  }
  ~Pages() { Release(); }

  void Release() {
    if (!released_.exchange(true)) opener_.set_value();
  }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  std::size_t RequestCount() const { return server_.RequestCount(); }
  int HeldAsked() const { return heldAsked_.load(); }

 private:
  std::promise<void> opener_;
  std::shared_future<void> gate_{opener_.get_future().share()};
  std::atomic<bool> released_{false};
  std::atomic<int> heldAsked_{0};
  TestServer server_;
};

mode_t ModeOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool IsLink(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

class FileSafetyTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  int folders_ = 0;

  // A folder of its own for each case.
  QString Folder() {
    const QString folder = dir_.filePath(QString::number(++folders_));
    QDir().mkpath(folder);
    return folder;
  }

  static QStringList WithRanks(QStringList args, const Pages& pages) {
    return args << "--pagerank-host" << QString::fromStdString(pages.Url(""));
  }

  static Outcome Run(const QStringList& args, const Pages& pages, const QByteArray& input = {}) {
    return test::RunProgram(test::CheckBinary(), WithRanks(args, pages), input);
  }

  static QByteArray Project(const Pages& pages, const std::vector<std::string>& paths) {
    QByteArray project = kHeader;
    int row = 0;
    for (const std::string& path : paths)
      project += QByteArray::number(++row) + "," + QByteArray::fromStdString(pages.Url(path)) +
                 ",0,\"<a href=\"\"http://my.test/\"\">here</a>\",Yes,Yes\r\n";
    return project;
  }

  // Waits for a file the run makes, woken by its folder's changes; false when it never comes.
  static bool WaitForFile(const QString& path) {
    QFileSystemWatcher watcher({QFileInfo(path).absolutePath()});
    QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);
    // The bound only ends a test whose run never makes the file.
    while (!QFile::exists(path))
      if (!changed.wait(60000)) return QFile::exists(path);
    return true;
  }

  test::TestDataHome dataHome_;

 private slots:
  void init() { dataHome_.Renew(); }

  void initTestCase() {
    QVERIFY(dir_.isValid());
    // A pipe's writer whose reader went away gets an error, not the end of the test.
    std::signal(SIGPIPE, SIG_IGN);
  }

  // A link planted where the run puts a file of its own is replaced or refused, never followed,
  // and the file it points to stays as it was.
  void sideFilesNeverFollowALink_data() {
    QTest::addColumn<QString>("linked");  // the name beside the project made a link
    QTest::addColumn<bool>("resume");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("journal") << ".journal" << false << 0 << "";
    QTest::newRow("previous project") << ".previous" << false << 0 << "";
    QTest::newRow("lock") << ".lock" << false << 1 << "symbolic link";
    QTest::newRow("journal on --resume") << ".journal" << true << 1 << "symbolic link";
  }

  void sideFilesNeverFollowALink() {
    QFETCH(QString, linked);
    QFETCH(bool, resume);
    QFETCH(int, status);
    QFETCH(QString, message);
    Pages pages;
    pages.Release();
    const QString folder = Folder();
    const QString project = folder + "/links.csv";
    const QString victim = folder + "/victim.txt";
    const QByteArray projectBytes = Project(pages, {"/a", "/b"});
    QVERIFY(test::WriteWholeFile(project, projectBytes));
    QVERIFY(test::WriteWholeFile(victim, "the victim's own bytes\n"));
    QCOMPARE(::symlink(QFile::encodeName(victim).constData(),
                       QFile::encodeName(project + linked).constData()),
             0);

    QStringList args = {"--rerun", project, "--project", project};
    if (resume) args << "--resume";
    const Outcome outcome = Run(args, pages);
    QVERIFY2(outcome.status == status, outcome.err.constData());
    QVERIFY2(outcome.err.contains(message.toUtf8()), outcome.err.constData());
    QCOMPARE(test::ReadWholeFile(victim), QByteArray("the victim's own bytes\n"));
    if (status == 0) {
      // The run's own file took the name; the journal is gone with the run.
      QVERIFY(!IsLink(project + linked));
      QVERIFY(!QFile::exists(project + ".journal"));
      if (linked == ".previous") QCOMPARE(test::ReadWholeFile(project + linked), projectBytes);
    }
  }

  // Every file made beside a project is as private as the project: a project at 0600 gives
  // copies and journals at 0600 whatever the umask; a new project's are as the umask gives.
  void sideFilesTakeTheProjectsPermissions_data() {
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("projectMode");  // 0: no project yet
    QTest::addColumn<int>("expected");
    QTest::newRow("private project, umask 022") << 022 << 0600 << 0600;
    QTest::newRow("shared project, umask 077") << 077 << 0644 << 0644;
    QTest::newRow("new project, umask 022") << 022 << 0 << 0644;
    QTest::newRow("new project, umask 077") << 077 << 0 << 0600;
  }

  void sideFilesTakeTheProjectsPermissions() {
    QFETCH(int, umask);
    QFETCH(int, projectMode);
    QFETCH(int, expected);
    Pages pages;
    const QString folder = Folder();
    const QString project = folder + "/links.csv";
    QStringList args = {"--project", project};
    if (projectMode != 0) {
      QVERIFY(test::WriteWholeFile(project, Project(pages, {"/a", "/held"})));
      QCOMPARE(::chmod(QFile::encodeName(project).constData(), static_cast<mode_t>(projectMode)),
               0);
      args << "--rerun" << project;
    } else {
      QVERIFY(test::WriteWholeFile(
          folder + "/list.txt",
          QByteArray::fromStdString(pages.Url("/a") + "\n" + pages.Url("/held") + "\n")));
      args << "--target" << kTarget << folder + "/list.txt";
    }
    QProcess run;
    run.setChildProcessModifier([umask] { ::umask(static_cast<mode_t>(umask)); });
    run.start(test::CheckBinary(), WithRanks(args, pages));
    // While the run waits for /held, its journal and lock are there to look at.
    QVERIFY(WaitForFile(project + ".journal"));
    QCOMPARE(ModeOf(project + ".journal"), static_cast<mode_t>(expected));
    QVERIFY(WaitForFile(project + ".lock"));
    QCOMPARE(ModeOf(project + ".lock"), static_cast<mode_t>(expected));
    pages.Release();
    QVERIFY(run.waitForFinished(60000));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    if (projectMode != 0) QCOMPARE(ModeOf(project + ".previous"), static_cast<mode_t>(expected));
    QCOMPARE(ModeOf(project), static_cast<mode_t>(projectMode != 0 ? projectMode : expected));
    QVERIFY(!QFile::exists(project + ".journal"));
    QVERIFY(!QFile::exists(project + ".lock"));
  }

  // A second run on the files a run is writing stops at once and leaves the first run's journal
  // alone; the first run ends as if it had been alone.
  void secondRunOnTheSameFilesStops() {
    Pages pages;
    const QString folder = Folder();
    const QString project = folder + "/links.csv";
    QVERIFY(test::WriteWholeFile(project, Project(pages, {"/a", "/held"})));
    const QStringList args = {"--rerun", project, "--project", project};
    QProcess first;
    first.start(test::CheckBinary(), WithRanks(args, pages));
    QVERIFY(WaitForFile(project + ".journal"));
    QTRY_COMPARE_WITH_TIMEOUT(pages.HeldAsked(), 1, 60000);
    // The journal's head and the row that is not held: nothing more comes until the release.
    QTRY_COMPARE_WITH_TIMEOUT(test::ReadWholeFile(project + ".journal").count('\n'), 2, 60000);
    const QByteArray journal = test::ReadWholeFile(project + ".journal");

    for (const QStringList& second : {args, QStringList(args) << "--resume",
                                      QStringList{"--target", kTarget, "--project", project}}) {
      const Outcome outcome = Run(second, pages, QByteArray::fromStdString(pages.Url("/c")));
      QCOMPARE(outcome.status, 1);
      QVERIFY2(outcome.err.contains("Another run is writing these files"), outcome.err.constData());
      QCOMPARE(test::ReadWholeFile(project + ".journal"), journal);
    }
    pages.Release();
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(test::ReadWholeFile(project).contains(
        "/held,1,\"<a href=\"\"http://my.test/\"\">here</a>\",Yes,Yes\r\n"));
    QVERIFY(!QFile::exists(project + ".journal"));
  }

  // Every row checked, and an output that cannot be written: the journal stays, the message says
  // how to go on, and --resume writes the outputs without asking any page again.
  void failedFinalWriteKeepsTheJournal_data() {
    QTest::addColumn<bool>("sizeLimit");  // else a folder takes the report's name
    QTest::newRow("a folder in the report's place") << false;
    // As `ulimit -f 1` does: the journal of one row fits, the report does not.
    QTest::newRow("a file size limit") << true;
  }

  void failedFinalWriteKeepsTheJournal() {
    QFETCH(bool, sizeLimit);
    Pages pages;
    const QString folder = Folder();
    const QString project = folder + "/links.csv";
    const QString report = folder + "/report.html";
    QVERIFY(test::WriteWholeFile(folder + "/list.txt",
                                 QByteArray::fromStdString(pages.Url("/held") + "\n")));
    const QStringList args = {"--target", kTarget, folder + "/list.txt", "--project", project,
                              "--html",   report};
    QProcess run;
    if (sizeLimit) {
      run.setChildProcessModifier([] {
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      });
    }
    run.start(test::CheckBinary(), WithRanks(args, pages));
    QTRY_COMPARE_WITH_TIMEOUT(pages.HeldAsked(), 1, 60000);
    // The report's name is taken by a folder while the run checks: its final write fails.
    if (!sizeLimit) QVERIFY(QDir().mkdir(report));
    pages.Release();
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 1);
    const QByteArray err = run.readAllStandardError();
    QVERIFY2(err.contains("--resume writes the outputs from \"" + QFile::encodeName(project) +
                          ".journal\" without checking again"),
             err.constData());
    QVERIFY(QFile::exists(project + ".journal"));
    const QByteArray written = test::ReadWholeFile(project);
    QVERIFY(written.contains("/held,1,\"<a href=\"\"http://my.test/\"\">here</a>\",Yes,Yes\r\n"));

    if (!sizeLimit) QVERIFY(QDir().rmdir(report));
    const std::size_t asked = pages.RequestCount();
    const Outcome resumed = Run(QStringList(args) << "--resume", pages);
    QVERIFY2(resumed.status == 0, resumed.err.constData());
    QCOMPARE(pages.RequestCount(), asked);
    QCOMPARE(test::ReadWholeFile(project), written);
    QVERIFY(test::ReadWholeFile(report).contains("/held"));
    QVERIFY(!QFile::exists(project + ".journal"));
  }

  // A journal is outside input: lines damaged in every way are dropped and only their rows are
  // checked again, and the rows the good lines hold are not.
  void damagedJournalLinesAreDropped_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("arrays nested 100,000 deep") << QByteArray("81").repeated(100000) + "00";
    QTest::newRow("maps nested 100,000 deep") << QByteArray("a16161").repeated(100000) + "00";
    QTest::newRow("a line of 5 MiB") << QByteArray("a1").repeated(5 << 19);
    QTest::newRow("not hexadecimal") << QByteArray("a16372zz");
    QTest::newRow("odd length") << QByteArray("a16");
    QTest::newRow("a row without its cells") << QByteArray("a163726f7702");  // {"row": 2}
    QTest::newRow("a row far past the last") << QByteArray("a163726f771a7fffffff");
    QTest::newRow("not CBOR") << QByteArray("ffffffff");
  }

  void damagedJournalLinesAreDropped() {
    QFETCH(QByteArray, line);
    Pages pages;
    const QString folder = Folder();
    const QString project = folder + "/links.csv";
    QVERIFY(test::WriteWholeFile(
        folder + "/list.txt", QByteArray::fromStdString(pages.Url("/a") + "\n" + pages.Url("/b") +
                                                        "\n" + pages.Url("/held") + "\n")));
    const QStringList args = {"--target", kTarget, folder + "/list.txt", "--project", project};
    // Killed while /held keeps the last row open: the journal holds the other two.
    QProcess killed;
    killed.start(test::CheckBinary(), WithRanks(args, pages));
    QTRY_COMPARE_WITH_TIMEOUT(pages.HeldAsked(), 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(test::ReadWholeFile(project + ".journal").count('\n'), 3, 60000);
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    QVERIFY(killed.waitForFinished(10000));
    QFile journal(project + ".journal");
    QVERIFY(journal.open(QIODevice::Append));
    journal.write(line + "\n");
    journal.close();

    pages.Release();
    const std::size_t asked = pages.RequestCount();
    const Outcome resumed = Run(QStringList(args) << "--resume", pages);
    QVERIFY2(resumed.status == 0, resumed.err.constData());
    QVERIFY2(resumed.err.contains("2 rows were checked already; checking the other 1"),
             resumed.err.constData());
    // The held page and its PageRank.
    QCOMPARE(pages.RequestCount() - asked, std::size_t{2});
    QCOMPARE(test::ReadWholeFile(project).count("here</a>\",Yes,Yes\r\n"), 3);
  }

  // A list may come from a command, <(command), or a named pipe.
  void listFromAPipe() {
    Pages pages;
    pages.Release();
    const QString fifo = Folder() + "/list";
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const std::string list = pages.Url("/a") + "\n" + pages.Url("/b") + "\n";
    std::thread writer([&] {
      const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      [[maybe_unused]] const ssize_t n = ::write(fd, list.data(), list.size());
      ::close(fd);
    });
    const Outcome outcome = Run({"--target", kTarget, fifo}, pages);
    // Should the run never open the pipe, its writer is let go.
    if (const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK); fd >= 0)
      ::close(fd);
    writer.join();
    QVERIFY2(outcome.status == 0, outcome.err.constData());
    QCOMPARE(outcome.out.count(",here,Yes,Yes\r\n"), 2);
  }
};

}  // namespace
}  // namespace corvenna

QTEST_GUILESS_MAIN(corvenna::FileSafetyTest)
#include "FileSafetyTest.moc"
