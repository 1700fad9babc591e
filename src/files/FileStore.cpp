#include "files/FileStore.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <algorithm>

namespace corvenna {
namespace {

// Large files go out in pieces, so a device that stops part way is noticed at the piece.
constexpr qint64 kWriteChunk = qint64{1} << 20;

QString FullPath(const QString& path) {
  return QFileInfo(path).absoluteFilePath();
}

QString Quoted(const QString& path) {
  return QLatin1Char('"') + FullPath(path) + QLatin1Char('"');
}

}  // namespace

std::string ReadFileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileOpenError(QStringLiteral("Cannot open file %1. %2")
                            .arg(Quoted(path), file.errorString())
                            .toStdString());
  }
  std::string bytes;
  // The size is a hint only: files such as those under /proc report 0 and still have contents.
  bytes.reserve(static_cast<std::size_t>(std::max<qint64>(file.size(), 0)));
  char buffer[64 * 1024];
  for (;;) {
    const qint64 n = file.read(buffer, sizeof buffer);
    if (n < 0) {
      throw FileOpenError(QStringLiteral("Cannot read file %1. %2")
                              .arg(Quoted(path), file.errorString())
                              .toStdString());
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

QString WriteAll(QIODevice& device, std::string_view bytes) {
  const char* data = bytes.data();
  qint64 left = static_cast<qint64>(bytes.size());
  while (left > 0) {
    const qint64 want = std::min(left, kWriteChunk);
    const qint64 written = device.write(data, want);
    if (written != want) {
      const QString reason = device.errorString();
      if (written >= 0 && (reason.isEmpty() || reason == QLatin1String("Unknown error")))
        return QStringLiteral("Only %1 of %2 bytes could be written.").arg(written).arg(want);
      return reason.isEmpty() ? QStringLiteral("The write failed.") : reason;
    }
    data += written;
    left -= written;
  }
  return {};
}

QString WriteFileBytes(const QString& path, std::string_view bytes) {
  const auto failure = [&path](const QString& reason) {
    return QStringLiteral("Cannot save file %1. %2").arg(Quoted(path), reason);
  };
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return failure(file.errorString());
  // The reason is taken before cancelWriting, which replaces the device's error text.
  QString reason = WriteAll(file, bytes);
  if (reason.isEmpty() && !file.flush()) reason = file.errorString();
  if (!reason.isEmpty()) {
    file.cancelWriting();
    return failure(reason);
  }
  if (!file.commit()) return failure(file.errorString());
  return {};
}

}  // namespace corvenna
