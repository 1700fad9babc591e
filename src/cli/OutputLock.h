#pragma once

#include <sys/types.h>

#include <QString>

namespace corvenna {

// Keeps two runs off the same files: a run holds an flock on "<first output>.lock" from before its
// journal is touched until its outputs are written, and a second run finds it held and stops.
class OutputLock final {
 public:
  OutputLock() = default;
  ~OutputLock();
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

  static QString PathBeside(const QString& output);

  // Takes the lock at once or not at all. Returns an error text (another run holds it, or the
  // file cannot be made), or empty.
  QString Take(const QString& path, mode_t mode);
  // Removes the lock file and lets go of it; the destructor does the same.
  void Release();

 private:
  QString path_;
  int fd_ = -1;
};

}  // namespace corvenna
