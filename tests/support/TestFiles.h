#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace corvenna::test {

// A file's bytes, or "<unreadable>" so that a comparison shows what went wrong.
inline QByteArray ReadWholeFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Writes a file for a test to read; false when it could not.
inline bool WriteWholeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace corvenna::test
