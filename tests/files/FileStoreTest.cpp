/*
 * Checks that file writes either replace the whole file or report why they could not, and that
 * read errors name the full path. WriteAll is tested on a device that runs out of room,
 * WriteFileBytes and ReadFileBytes on real files in temporary folders. An empty error text stands
 * for success in the writing functions, while reading throws FileOpenError.
 */
#include "files/FileStore.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace corvenna {
namespace {

// Reads without ReadFileBytes, so a write is not checked by the code under test. No text mode is
// set, so CR LF arrives unchanged.
std::string Slurp(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll().toStdString();
}

// A device that accepts only the first `room` bytes, then fails every write.
class FailDevice final : public QIODevice {
 public:
  explicit FailDevice(qint64 room) : room_(room) { open(QIODevice::WriteOnly); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  // With room for 10 of 100 bytes, the first call takes 10 and sets no error; the next one fails
  // and sets the text. WriteAll has to go on after the short count to be able to report it.
  qint64 writeData(const char*, qint64 len) override {
    if (room_ <= 0) {
      setErrorString("No space left on device");
      return -1;
    }
    const qint64 taken = std::min(len, room_);
    room_ -= taken;
    return taken;
  }

 private:
  qint64 room_;
};

TEST(FileStore, WriteAllReportsAShortfall) {
  FailDevice full(10);
  EXPECT_EQ(WriteAll(full, std::string(100, 'x')), "No space left on device");
  FailDevice roomy(1000);
  EXPECT_EQ(WriteAll(roomy, std::string(100, 'x')), "");
}

TEST(FileStore, WritesAndReplacesWithoutLeavingTemporaryFiles) {
  QTemporaryDir dir;
  const QString path = dir.filePath("p.csv");
  EXPECT_EQ(WriteFileBytes(path, "old"), "");
  EXPECT_EQ(WriteFileBytes(path, "new\r\n"), "");
  EXPECT_EQ(Slurp(path), "new\r\n");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"p.csv"});
  EXPECT_EQ(ReadFileBytes(path), "new\r\n");
}

TEST(FileStore, AFolderThatCannotExistNamesThePathAndTheReason) {
  QTemporaryDir dir;
  const QString notAFolder = dir.filePath("plain");
  ASSERT_EQ(WriteFileBytes(notAFolder, "x"), "");
  const QString error = WriteFileBytes(notAFolder + "/p.csv", "data");
  EXPECT_TRUE(error.contains(notAFolder + "/p.csv")) << error.toStdString();
  // The wording of the reason is left open: the message must just be more than 20 characters
  // longer than the path.
  EXPECT_GT(error.size(), (notAFolder + "/p.csv").size() + 20) << "no reason given";
}

TEST(FileStore, ReadErrorNamesTheFullPathAndTheReason) {
  const QString path = QDir::current().absoluteFilePath("no-such-file.csv");
  try {
    ReadFileBytes("no-such-file.csv");
    FAIL() << "no error";
  } catch (const FileOpenError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot open file \"" + path.toStdString() + "\". No such file or directory");
  }
}

// A full disk: a small tmpfs (needs the right to mount, as CI's root has; skipped elsewhere).
TEST(FileStore, AFullDiskLeavesTheOldFileAsItWas) {
  QTemporaryDir dir;
  const std::string mountPoint = dir.path().toStdString();
  // The 64k file system holds the short old file but not the 256 KiB written later. A failed mount
  // skips the test before anything is written.
  if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + mountPoint + "' 2>/dev/null").c_str()) !=
      0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  const QString path = dir.filePath("project.csv");
  const std::string old = "No.,Backlink URL\r\n1,http://a.test/\r\n";
  ASSERT_EQ(WriteFileBytes(path, old), "");
  const QString error = WriteFileBytes(path, std::string(256 * 1024, 'x'));
  // Content and listing are taken while the tmpfs is mounted, because unmounting discards its
  // files. The checks after that work on these copies.
  const std::string after = Slurp(path);
  const QStringList left = QDir(dir.path()).entryList(QDir::Files);
  EXPECT_EQ(std::system(("umount '" + mountPoint + "'").c_str()), 0);
  EXPECT_TRUE(error.contains("project.csv")) << error.toStdString();
  EXPECT_TRUE(error.contains("No space left on device")) << error.toStdString();
  EXPECT_EQ(after, old);
  EXPECT_EQ(left, QStringList{"project.csv"});
}

}  // namespace
}  // namespace corvenna
