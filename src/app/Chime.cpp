#include "app/Chime.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QUrl>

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

  QSaveFile file(path_);
  // Always through a temporary file: a direct write would follow a planted link.
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly))
    return QStringLiteral("Cannot create file \"%1\". %2").arg(path_, file.errorString());
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return QStringLiteral("Cannot write file \"%1\". %2").arg(path_, reason);
  }
  if (!file.commit())
    return QStringLiteral("Cannot write file \"%1\". %2").arg(path_, file.errorString());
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
