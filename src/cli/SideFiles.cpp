/*
 * Creates, replaces, opens and removes files by name without following a symbolic link found
 * there. New content goes into a temporary file in the same folder, which gets its permissions
 * before any byte is written, and a rename then puts it over the name in one step. Reasons for
 * failure travel in errno, so cleanup calls, which may change it, stand between saving and
 * restoring it. SyncFolders belongs after the renames it is to make lasting.
 */
#include "cli/SideFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <cstring>

namespace corvenna {
namespace {

QByteArray Name(const QString& path) {
  return QFile::encodeName(path);
}

// One write may take only part of the bytes, so the rest goes out in further rounds, and a call
// interrupted by a signal is repeated.
bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A fresh name beside path: mkstemp opens it with O_EXCL, so nothing there can redirect it.
int FreshFile(const QString& path, QByteArray& temporary, mode_t mode) {
  // The temporary file shares the folder because rename cannot cross file systems. mkostemp fills
  // in the X's in place, which gives the caller the name to rename or unlink.
  temporary = Name(path) + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // Unlike a mode given at creation, fchmod is not narrowed by the umask, so the file gets exactly
  // `mode`.
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.constData());
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

mode_t SideFileMode(const QStringList& besides) {
  mode_t shared = 0777;
  bool found = false;
  for (const QString& path : besides) {
    struct stat info {};
    if (path.isEmpty() || ::stat(Name(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
      continue;
    shared &= info.st_mode & 0777;
    found = true;
  }
  // Files of 0644 and 0640 share 0640. Execute bits are dropped, and the owner can write even
  // beside read-only files: 0444 gives 0644.
  if (found) return (shared & 0666) | 0600;
  // The umask is read by setting it; no other thread makes files while a run starts or ends.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

int CreateSideFile(const QString& path, std::string_view head, mode_t mode) {
  QByteArray temporary;
  const int fd = FreshFile(path, temporary, mode);
  if (fd < 0) return -1;
  // The descriptor belongs to the file and not to its name, so it stays good across the rename.
  if (!WriteWhole(fd, head) || ::rename(temporary.constData(), Name(path).constData()) != 0 ||
      ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.constData());
    errno = error;
    return -1;
  }
  return fd;
}

QString ReplaceSideFile(const QString& path, std::string_view bytes, mode_t mode) {
  QByteArray temporary;
  const int fd = FreshFile(path, temporary, mode);
  if (fd < 0) return SideFileError(QStringLiteral("Cannot save file"), path);
  // Without the fsync a crash could leave the name on a file whose data was never stored.
  int error = WriteWhole(fd, bytes) && ::fsync(fd) == 0 ? 0 : errno;
  // The descriptor is closed whatever happened before, but the first error is the one reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.constData(), Name(path).constData()) != 0) error = errno;
  if (error == 0) return {};
  ::unlink(temporary.constData());
  errno = error;
  return SideFileError(QStringLiteral("Cannot save file"), path);
}

int OpenSideFile(const QString& path) {
  // With O_NOFOLLOW a link as the last part of the path fails with ELOOP, which SideFileError puts
  // into words.
  return ::open(Name(path).constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
}

void RemoveSideFile(const QString& path, int fd) {
  struct stat open {};
  struct stat named {};
  // lstat looks at the name itself, so a link that leads to the open file has another inode and is
  // left in place.
  if (::fstat(fd, &open) != 0 || ::lstat(Name(path).constData(), &named) != 0) return;
  if (open.st_dev == named.st_dev && open.st_ino == named.st_ino) ::unlink(Name(path).constData());
}

void SyncFolders(const QStringList& files) {
  // Files in one folder need only one sync of it, hence the set.
  QSet<QString> folders;
  for (const QString& file : files)
    if (!file.isEmpty()) folders.insert(QFileInfo(file).absolutePath());
  for (const QString& folder : folders) {
    const int fd = ::open(Name(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fsync(fd);
    ::close(fd);
  }
}

QString SideFileError(const QString& what, const QString& path) {
  // The reason is taken first, before the path calls below can change errno.
  const QString reason =
      errno == ELOOP
          ? QStringLiteral("It is a symbolic link, and this file is never written through one")
          : QString::fromLocal8Bit(std::strerror(errno));
  // One arg call fills all three markers in a single pass, so a path that contains "%3" is not
  // filled in itself.
  return QStringLiteral("%1 \"%2\". %3").arg(what, QFileInfo(path).absoluteFilePath(), reason);
}

}  // namespace corvenna
