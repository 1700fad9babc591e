#include "gui/Chime.h"

#include <QDir>
#include <QFile>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <filesystem>
#include <system_error>

// The chime lives in a static library: name its resource so the linker keeps it.
static void InitChimeResource() {
  Q_INIT_RESOURCE(corvenna);
}

namespace corvenna {

Chime::Chime() = default;
Chime::~Chime() = default;

QString Chime::Directory() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return dir;
}

QString Chime::WriteFile() {
  InitChimeResource();
  path_ = QDir(Directory()).filePath(QStringLiteral("chimes.wav"));
  QFile resource(QStringLiteral(":/chimes.wav"));
  if (!resource.open(QIODevice::ReadOnly))
    return QStringLiteral("Cannot read the embedded chime: %1").arg(resource.errorString());
  const QByteArray bytes = resource.readAll();

  // Not QSaveFile: it writes through a symbolic link to its target. A temporary file of our own,
  // renamed over the name, replaces whatever entry is there (a planted link included).
  QTemporaryFile file(path_ + QStringLiteral(".XXXXXX"));
  if (!file.open())
    return QStringLiteral("Cannot create file \"%1\". %2")
        .arg(file.fileTemplate(), file.errorString());
  if (file.write(bytes) != bytes.size() || !file.flush())
    return QStringLiteral("Cannot write file \"%1\". %2").arg(file.fileName(), file.errorString());
  file.close();
  std::error_code error;
  std::filesystem::rename(QFile::encodeName(file.fileName()).toStdString(),
                          QFile::encodeName(path_).toStdString(), error);
  if (error)
    return QStringLiteral("Cannot create file \"%1\". %2")
        .arg(path_, QString::fromLocal8Bit(error.message()));
  file.setAutoRemove(false);
  return {};
}

void Chime::Play() {
  if (path_.isEmpty() || !QFile::exists(path_)) return;
  if (!effect_) {
    effect_ = std::make_unique<QSoundEffect>();
    effect_->setSource(QUrl::fromLocalFile(path_));
  }
  // Loading finishes asynchronously; play() starts the sound once it has. A missing device or
  // a damaged file only leaves the effect in its error state.
  effect_->play();
}

}  // namespace corvenna
