#include "files/FileStore.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace corvenna {
namespace {

QString Describe(const QString& what, const QString& path, const QString& reason) {
  return QStringLiteral("%1 \"%2\". %3").arg(what, QFileInfo(path).absoluteFilePath(), reason);
}

}  // namespace

std::string ReadFileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw FileOpenError(Describe("Cannot open file", path, file.errorString()).toStdString());
  std::string bytes;
  const qint64 size = file.size();
  if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
  char buffer[1 << 16];
  for (;;) {
    const qint64 got = file.read(buffer, sizeof buffer);
    if (got < 0)
      throw FileOpenError(Describe("Cannot read file", path, file.errorString()).toStdString());
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

QString WriteAll(QIODevice& device, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const qint64 written =
        device.write(bytes.data() + done, static_cast<qint64>(bytes.size() - done));
    if (written <= 0) {
      const QString reason = device.errorString();
      return reason.isEmpty() || reason == QLatin1String("Unknown error")
                 ? QStringLiteral("Not all of the file could be written.")
                 : reason;
    }
    done += static_cast<std::size_t>(written);
  }
  return {};
}

QString WriteFileBytes(const QString& path, std::string_view bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return Describe("Cannot create file", path, file.errorString());
  QString reason = WriteAll(file, bytes);
  // QSaveFile only reports a short write through the results of write and flush.
  if (reason.isEmpty() && !file.flush()) reason = file.errorString();
  if (!reason.isEmpty()) {
    file.cancelWriting();
    return Describe("Cannot write file", path, reason);
  }
  if (!file.commit()) return Describe("Cannot write file", path, file.errorString());
  return {};
}

}  // namespace corvenna
