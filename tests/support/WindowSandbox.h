#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace corvenna::test {

// Moves the window's per-user places into the test's scratch folder: the runtime folder the chime
// plays from (private, as the sound server wants it) and the settings, so that a test sees the
// defaults and never reads or writes the user's own. Call from initTestCase(); false when the
// folders cannot be made.
inline bool KeepWindowInside(const QTemporaryDir& scratch) {
  if (!scratch.isValid()) return false;
  const QString runtime = scratch.filePath("runtime");
  if (!QDir().mkpath(runtime) ||
      !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
    return false;
  qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
  QApplication::setOrganizationName("Corvenna");
  QApplication::setApplicationName("Corvenna");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch.filePath("config"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.filePath("config"));
  return true;
}

}  // namespace corvenna::test
