#include "engine/FileStore.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <csignal>
#include <thread>
#include <vector>

#include "support/FileSizeLimit.h"
#include "support/TestFiles.h"

namespace corvenna {
namespace {

// A device that accepts a number of bytes and then falls short, with or without a reason.
class FailDevice final : public QIODevice {
 public:
  FailDevice(qint64 accept, bool failWithReason) : accept_(accept), withReason_(failWithReason) {
    open(QIODevice::WriteOnly);
  }
  qint64 received() const { return received_; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 len) override {
    const qint64 taken = std::min(len, accept_ - received_);
    received_ += taken;
    if (taken == 0 && withReason_) {
      setErrorString(QStringLiteral("No space left on device"));
      return -1;
    }
    return taken;
  }

 private:
  qint64 accept_;
  bool withReason_;
  qint64 received_ = 0;
};

std::string Bytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
  return bytes;
}

void PutFile(const QString& path, const QByteArray& bytes) {
  ASSERT_TRUE(test::WriteWholeFile(path, bytes));
}

TEST(WriteAll, WritesEverything) {
  FailDevice device(1 << 30, true);
  EXPECT_EQ(WriteAll(device, Bytes(3 << 20)), QString());
  EXPECT_EQ(device.received(), 3 << 20);
}

TEST(WriteAll, FailingWriteReportsTheDevicesReason) {
  FailDevice device(1000, true);
  EXPECT_EQ(WriteAll(device, Bytes(5000)), QStringLiteral("No space left on device"));
}

TEST(WriteAll, ShortWriteWithoutReasonIsStillAnError) {
  FailDevice device(1000, false);
  EXPECT_EQ(WriteAll(device, Bytes(5000)),
            QStringLiteral("Only 1000 of 5000 bytes could be written."));
}

class FileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QStringList Entries() const {
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }
  QTemporaryDir dir_;
};

TEST_F(FileStoreTest, WritesAndReplacesTheFile) {
  const QString path = Path("project.csv");
  PutFile(path, "old contents that are longer than the new ones");
  const std::string bytes("a,b\r\n\0c", 7);
  EXPECT_EQ(WriteFileBytes(path, bytes), QString());
  EXPECT_EQ(test::ReadWholeFile(path), QByteArray(bytes.data(), 7));
  EXPECT_EQ(ReadFileBytes(path), bytes);
  EXPECT_EQ(Entries(), QStringList{"project.csv"});
}

TEST_F(FileStoreTest, MissingFolderNamesPathAndReason) {
  const QString path = Path("missing/project.csv");
  EXPECT_EQ(WriteFileBytes(path, "x"),
            "Cannot save file \"" + path + "\". No such file or directory");
  EXPECT_FALSE(QFile::exists(path));
}

// Permission bits do not stop root, who runs the tests; a parent that is a regular file stops
// everyone.
TEST_F(FileStoreTest, ParentThatIsAFileNamesPathAndReason) {
  PutFile(Path("plain"), "keep");
  const QString path = Path("plain/project.csv");
  EXPECT_EQ(WriteFileBytes(path, "x"), "Cannot save file \"" + path + "\". Not a directory");
  EXPECT_EQ(test::ReadWholeFile(Path("plain")), QByteArray("keep"));
}

// The file size limit makes the disk look full to this process, root included: the write stops
// part way, and the old file must survive it whole.
TEST_F(FileStoreTest, WriteThatStopsPartWayLeavesTheOldFile) {
  const QString path = Path("project.csv");
  const QByteArray old("old project\r\n");
  PutFile(path, old);

  QString error;
  {
    const test::ScopedFileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.Ok());
    error = WriteFileBytes(path, Bytes(1 << 20));
  }

  EXPECT_EQ(error, "Cannot save file \"" + path + "\". File too large");
  EXPECT_EQ(test::ReadWholeFile(path), old);
  EXPECT_EQ(Entries(), QStringList{"project.csv"});
}

TEST_F(FileStoreTest, SmallWriteThatFailsAtFlushLeavesTheOldFile) {
  const QString path = Path("project.csv");
  const QByteArray old("old");
  PutFile(path, old);

  QString error;
  {
    const test::ScopedFileSizeLimit limit(100);
    ASSERT_TRUE(limit.Ok());
    // Smaller than the device's buffer: the write is buffered and fails only when flushed.
    error = WriteFileBytes(path, Bytes(4000));
  }

  EXPECT_TRUE(error.startsWith("Cannot save file \"" + path + "\". ")) << error.toStdString();
  EXPECT_EQ(test::ReadWholeFile(path), old);
  EXPECT_EQ(Entries(), QStringList{"project.csv"});
}

// An output made a piece at a time: the pieces join into the file, and once one cannot be written
// the rest are not tried and the old file stays.
TEST_F(FileStoreTest, PiecesJoinOrLeaveTheOldFile) {
  const QString path = Path("rows.jsonl");
  const auto pieces = [](int count, int* handed) {
    return [count, handed](const ByteSink& out) {
      for (int i = 0; i < count; ++i, ++*handed)
        out(std::string(1000, static_cast<char>('a' + i % 26)) + '\n');
    };
  };
  int handed = 0;
  ASSERT_EQ(WriteFileFrom(path, pieces(3, &handed)), QString());
  EXPECT_EQ(test::ReadWholeFile(path), QByteArray(1000, 'a') + '\n' + QByteArray(1000, 'b') + '\n' +
                                           QByteArray(1000, 'c') + '\n');

  const QByteArray old = test::ReadWholeFile(path);
  QString error;
  {
    const test::ScopedFileSizeLimit limit(64 * 1024);
    ASSERT_TRUE(limit.Ok());
    error = WriteFileFrom(path, pieces(1000, &handed));
  }
  EXPECT_EQ(error.toStdString(), "Cannot save file \"" + path.toStdString() + "\". File too large");
  EXPECT_EQ(test::ReadWholeFile(path), old);
  EXPECT_EQ(Entries(), QStringList{"rows.jsonl"});
}

TEST_F(FileStoreTest, ReadingAMissingFileNamesPathAndReason) {
  const QString path = Path("nothing.csv");
  try {
    ReadFileBytes(path);
    ADD_FAILURE() << "no error";
  } catch (const FileOpenError& error) {
    EXPECT_EQ(QString::fromStdString(error.what()),
              "Cannot open file \"" + path + "\". No such file or directory");
  }
}

TEST_F(FileStoreTest, RelativePathIsReportedInFull) {
  const QString saved = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  const QString error = WriteFileBytes("missing/p.csv", "x");
  QDir::setCurrent(saved);
  EXPECT_TRUE(error.contains(Path("missing/p.csv"))) << error.toStdString();
}

TEST_F(FileStoreTest, ReadingADirectoryIsAnOpenError) {
  EXPECT_THROW(ReadFileBytes(dir_.path()), FileOpenError);
}

// An endless device or a pipe nobody writes to would hang the window.
TEST_F(FileStoreTest, ReadingADeviceOrPipeIsRefused) {
  const QString fifo = Path("pipe");
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  for (const QString& path : {QStringLiteral("/dev/zero"), fifo}) {
    try {
      ReadFileBytes(path);
      ADD_FAILURE() << "no error for " << path.toStdString();
    } catch (const FileOpenError& error) {
      EXPECT_EQ(QString::fromStdString(error.what()),
                "Cannot open file \"" + path + "\". Not a regular file");
    }
  }
  // Asked to read pipes, a device is still refused.
  EXPECT_THROW(ReadFileBytes("/dev/zero", PipeReading::Read), FileOpenError);
}

// Asked to, a pipe is read to its writer's end: a list can come from a command, <(command), or a
// FIFO.
TEST_F(FileStoreTest, ReadingAPipeReadsToItsEnd) {
  const std::string bytes = Bytes(300 * 1024);
  const QString fifo = Path("pipe");
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  std::thread writer([&] {
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  std::string read;
  EXPECT_NO_THROW(read = ReadFileBytes(fifo, PipeReading::Read));
  writer.join();
  EXPECT_EQ(read, bytes);

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "a\nb\n", 4), 4);
  ::close(ends[1]);
  EXPECT_EQ(ReadFileBytes(QStringLiteral("/dev/fd/%1").arg(ends[0]), PipeReading::Read), "a\nb\n");
  ::close(ends[0]);
}

// What is not a regular file stays what it is: a pipe read at its other end, the character device
// a path names (through a link, as /dev/stdout is one), a FIFO.
TEST_F(FileStoreTest, WritingToADeviceOrPipeKeepsIt) {
  const std::string bytes = Bytes(300 * 1024);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const QString fifo = Path("fifo");
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  struct Case {
    QString path;
    QString readFrom;  // empty: nothing comes back
  };
  std::vector<Case> cases = {
      {QStringLiteral("/proc/self/fd/%1").arg(ends[1]),
       QStringLiteral("/proc/self/fd/%1").arg(ends[0])},
      {fifo, fifo},
  };
  // A null device of the scratch folder's own, where this process may make one (root, outside
  // most containers).
  const QString null = Path("null");
  if (::mknod(QFile::encodeName(null).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0)
    cases.push_back({null, {}});
  for (const Case& c : cases) {
    std::size_t got = 0;
    std::thread reader([&] {
      if (c.readFrom.isEmpty()) return;
      const int fd = ::open(QFile::encodeName(c.readFrom).constData(), O_RDONLY);
      if (fd < 0) return;
      char buffer[65536];
      pollfd wait{fd, POLLIN, 0};
      // Bounded: a write that went elsewhere ends the test instead of hanging it.
      while (got < bytes.size() && ::poll(&wait, 1, 5000) == 1) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    EXPECT_EQ(WriteFileBytes(c.path, bytes), QString()) << c.path.toStdString();
    reader.join();
    if (!c.readFrom.isEmpty()) {
      EXPECT_EQ(got, bytes.size()) << c.path.toStdString();
    }
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(c.path).constData(), &after), 0);
    EXPECT_FALSE(S_ISREG(after.st_mode)) << c.path.toStdString();
  }
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace corvenna
