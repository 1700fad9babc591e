/*
 * Converts between UTF-8 bytes and QString with explicit lengths, so embedded NUL bytes survive.
 */
#include "engine/ByteText.h"

#include <QByteArray>

namespace corvenna {

// Invalid UTF-8 is replaced or dropped, so ToBytes cannot restore it.
QString FromBytes(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ToBytes(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

}  // namespace corvenna
