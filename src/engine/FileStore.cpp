#include "engine/FileStore.h"

#include <sys/stat.h>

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

// Whether the device has an error text of its own rather than QIODevice's "Unknown error".
bool HasReason(const QIODevice& device) {
  const QString reason = device.errorString();
  return !reason.isEmpty() && reason != QIODevice::tr("Unknown error");
}

QString Quoted(const QString& path) {
  return QLatin1Char('"') + FullPath(path) + QLatin1Char('"');
}

}  // namespace

std::string ReadFileBytes(const QString& path, PipeReading pipes) {
  // A device would never end, and a pipe ends only when its writer does; directories are left to
  // QFile, which names them.
  const QFileInfo info(path);
  struct stat status {};
  const bool pipe =
      ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
  if (info.exists() && !info.isFile() && !info.isDir() && !(pipe && pipes == PipeReading::Read)) {
    throw FileOpenError(
        QStringLiteral("Cannot open file %1. Not a regular file").arg(Quoted(path)).toStdString());
  }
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
    if (written == want) {
      data += written;
      left -= written;
      continue;
    }
    // A file device reports a write that stopped part way as a short count without a reason, and a
    // buffer it could not empty as a failed write without one; the next write, or the next try at
    // emptying the buffer, meets the same condition (disk full, file too large) and names it.
    if (!HasReason(device)) {
      if (written >= 0)
        device.write(data + written, want - written);
      else if (auto* file = qobject_cast<QFileDevice*>(&device))
        file->flush();
    }
    if (HasReason(device)) return device.errorString();
    return QStringLiteral("Only %1 of %2 bytes could be written.")
        .arg(std::max<qint64>(written, 0))
        .arg(want);
  }
  return {};
}

QString WriteFileBytes(const QString& path, std::string_view bytes) {
  return WriteFileFrom(path, [bytes](const ByteSink& out) { out(bytes); });
}

QString WriteFileFrom(const QString& path, const ByteWriter& write) {
  // The first write that falls short gives the reason; the pieces after it are dropped.
  const auto writeInto = [&write](QIODevice& device) {
    QString reason;
    write([&](std::string_view piece) {
      if (reason.isEmpty()) reason = WriteAll(device, piece);
    });
    return reason;
  };
  const auto failure = [&path](const QString& reason) {
    return QStringLiteral("Cannot save file %1. %2").arg(Quoted(path), reason);
  };
  // A device, pipe or socket is written to as it is: a temporary file renamed over it would
  // replace the device (/dev/null, a terminal) with a regular file.
  if (const QFileInfo info(path); info.exists() && !info.isFile() && !info.isDir()) {
    QFile device(path);
    if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
      return failure(device.errorString());
    const QString reason = writeInto(device);
    return reason.isEmpty() ? QString() : failure(reason);
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return failure(file.errorString());
  // The reason is taken before cancelWriting, which replaces the device's error text.
  QString reason = writeInto(file);
  if (reason.isEmpty() && (!file.flush() || file.bytesToWrite() > 0))
    reason = HasReason(file) ? file.errorString()
                             : QStringLiteral("The file could not be written completely.");
  if (!reason.isEmpty()) {
    file.cancelWriting();
    return failure(reason);
  }
  if (!file.commit()) return failure(file.errorString());
  return {};
}

}  // namespace corvenna
