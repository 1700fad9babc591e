// A run stopped around its final write, the moment a long run has the most to lose: each output is
// whole, old or new, and the journal stays until every output is new.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include "support/BuildPaths.h"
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

// A long run, whose final write takes long enough for the kills to land in it; a sanitizer makes
// every row slower, and fewer keep the test within its time.
constexpr int kRows = test::kSanitized ? 5000 : 20000;
constexpr const char* kTarget = "http://my.test/";
const std::array<QString, 3> kOutputs = {"links.csv", "export.csv", "report.html"};

// Counts the lines of a file that only grows, reading only what was added since the last look.
class LineCounter final {
 public:
  explicit LineCounter(QString path) : file_(std::move(path)) {}
  qsizetype Lines() {
    if (!file_.isOpen() && !file_.open(QIODevice::ReadOnly)) return 0;
    lines_ += file_.readAll().count('\n');
    return lines_;
  }

 private:
  QFile file_;
  qsizetype lines_ = 0;
};

class FinalWriteTest : public QObject {
  Q_OBJECT

 private:
  TestServer pages_;
  QTemporaryDir dir_;
  std::optional<std::array<QByteArray, 3>> newOutputs_;

  QStringList Args(const QString& folder) const {
    const QString at = folder + "/";
    return {"--target",
            kTarget,
            dir_.filePath("list.txt"),
            "--project",
            at + kOutputs[0],
            "--csv",
            at + kOutputs[1],
            "--html",
            at + kOutputs[2],
            "--jobs",
            "32",
            "--per-host",
            "32",
            "--quiet",
            "--pagerank-host",
            QString::fromStdString(pages_.Url(""))};
  }

  static std::array<QByteArray, 3> Outputs(const QString& folder) {
    std::array<QByteArray, 3> bytes;
    for (std::size_t i = 0; i < kOutputs.size(); ++i)
      bytes[i] = test::ReadWholeFile(folder + "/" + kOutputs[i]);
    return bytes;
  }

  static QByteArray Old(std::size_t output) {
    return "the run before's " + kOutputs[output].toUtf8();
  }

  test::TestDataHome dataHome_;

 private slots:
  void init() { dataHome_.Renew(); }

  void initTestCase() {
    QVERIFY(dir_.isValid());
    // Odd pages link to the target; ranks run 0 to 10.
    pages_.Handle([](const Request& request) {
      const std::size_t at = request.target.find("row");
      const int row = at == std::string::npos ? 0 : std::atoi(request.target.c_str() + at + 3);
      if (request.target.rfind("/tbr?", 0) == 0)
        return Action::OkKeptOpen("Rank_1:1:" + std::to_string(row % 11));
      return Action::OkKeptOpen(row % 2 == 1 ? "<a href=\"http://my.test/\">row</a>"
                                             : "<p>none</p>");
    });
    QByteArray list;
    for (int row = 1; row <= kRows; ++row)
      list += QByteArray::fromStdString(pages_.Url("/row" + std::to_string(row))) + "\n";
    QVERIFY(test::WriteWholeFile(dir_.filePath("list.txt"), list));
  }

  // The first row stops the run once its journal holds every row, before any output is new;
  // the next ones as the outputs are replaced one after another. A SIGTERM at that point lets the
  // run finish its writing.
  void stoppedAroundTheFinalWrite_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("moment");  // -1: every row journaled; else: that output is new
    QTest::newRow("SIGKILL, every row journaled") << SIGKILL << -1;
    QTest::newRow("SIGKILL, the project new") << SIGKILL << 0;
    QTest::newRow("SIGKILL, the report new") << SIGKILL << 2;
    QTest::newRow("SIGTERM, the project new") << SIGTERM << 0;
  }

  void stoppedAroundTheFinalWrite() {
    QFETCH(int, signal);
    QFETCH(int, moment);
    const QString folder = dir_.filePath(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(folder));
    for (std::size_t i = 0; i < kOutputs.size(); ++i)
      QVERIFY(test::WriteWholeFile(folder + "/" + kOutputs[i], Old(i)));
    const QString journal = folder + "/" + kOutputs[0] + ".journal";

    QProcess run;
    run.start(test::CheckBinary(), Args(folder));
    LineCounter journaled(journal);
    const auto reached = [&] {
      if (moment < 0) return journaled.Lines() == kRows + 1;
      // The old file is a line; the new one is renamed into its place whole.
      const auto output = static_cast<std::size_t>(moment);
      return QFileInfo(folder + "/" + kOutputs[output]).size() != Old(output).size();
    };
    while (run.state() != QProcess::NotRunning && !reached()) QTest::qWait(2);
    QVERIFY2(run.state() != QProcess::NotRunning || reached(), "the run ended early");
    ::kill(static_cast<pid_t>(run.processId()), signal);
    QVERIFY(run.waitForFinished(120000));
    const std::array<QByteArray, 3> left = Outputs(folder);

    if (signal == SIGTERM) {
      // The writing went on to the end: every output new, the journal gone.
      QCOMPARE(run.exitStatus(), QProcess::NormalExit);
      QVERIFY(!QFile::exists(journal));
      if (newOutputs_) QVERIFY(left == *newOutputs_);
      for (std::size_t i = 0; i < kOutputs.size(); ++i) QVERIFY(left[i] != Old(i));
      return;
    }
    // Every output is new unless the journal is still there; from it --resume writes them
    // without asking the server anything.
    const bool journalLeft = QFile::exists(journal);
    if (journalLeft) {
      const std::size_t asked = pages_.RequestCount();
      const test::ProgramOutcome resumed =
          test::RunProgram(test::CheckBinary(), Args(folder) << "--resume");
      QVERIFY2(resumed.status == 0, resumed.err.constData());
      QCOMPARE(pages_.RequestCount(), asked);
      QVERIFY(!QFile::exists(journal));
      const std::array<QByteArray, 3> resumedOutputs = Outputs(folder);
      if (!newOutputs_) newOutputs_ = resumedOutputs;
      QVERIFY(resumedOutputs == *newOutputs_);
    } else if (!newOutputs_) {
      newOutputs_ = left;
    }
    for (std::size_t i = 0; i < kOutputs.size(); ++i) {
      const bool whole = left[i] == Old(i) || left[i] == (*newOutputs_)[i];
      QVERIFY2(whole, qPrintable(kOutputs[i] + " is neither the old file nor the new one"));
      if (!journalLeft) QCOMPARE(left[i], (*newOutputs_)[i]);
    }
    // The new outputs hold every row, sorted by PageRank as numbers.
    const QByteArray& project = (*newOutputs_)[0];
    QCOMPARE(project.count("\r\n"), kRows + 1);
    QVERIFY(project.indexOf(",10,") < project.indexOf(",9,"));
    QVERIFY((*newOutputs_)[2].contains("/row" + QByteArray::number(kRows) + "</a>"));
  }
};

}  // namespace
}  // namespace corvenna

QTEST_GUILESS_MAIN(corvenna::FinalWriteTest)
#include "FinalWriteTest.moc"
