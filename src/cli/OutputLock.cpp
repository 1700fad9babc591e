#include "cli/OutputLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "cli/SideFiles.h"

namespace corvenna {

OutputLock::~OutputLock() {
  Release();
}

QString OutputLock::PathBeside(const QString& output) {
  return output + QStringLiteral(".lock");
}

QString OutputLock::Take(const QString& path, mode_t mode) {
  const QByteArray name = QFile::encodeName(path);
  // A run that ends removes its lock file; one that took the lock on the file just removed took
  // nothing, and tries the name again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return SideFileError(QStringLiteral("Cannot make the lock file"), path);
    // The mode, not what the umask leaves of it: a shared project's lock is shared too.
    [[maybe_unused]] const int changed = ::fchmod(fd, mode);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) {
        return QStringLiteral(
                   "Another run is writing these files (it holds \"%1\"); this one "
                   "stops so as not to spoil its work")
            .arg(QFileInfo(path).absoluteFilePath());
      }
      errno = error;
      return SideFileError(QStringLiteral("Cannot make the lock file"), path);
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      path_ = path;
      fd_ = fd;
      return {};
    }
    ::close(fd);
  }
  return QStringLiteral("Cannot make the lock file \"%1\". It keeps being replaced")
      .arg(QFileInfo(path).absoluteFilePath());
}

void OutputLock::Release() {
  if (fd_ < 0) return;
  // Removed while held, so no other run can hold the name being removed.
  RemoveSideFile(path_, fd_);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace corvenna
