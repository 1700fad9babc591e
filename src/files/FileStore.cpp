#include "files/FileStore.h"

namespace corvenna {
// Placeholder bodies; replaced by the QSaveFile-based store.
std::string ReadFileBytes(const QString& path) {
  throw FileOpenError("Cannot open file \"" + path.toStdString() + "\". not built");
}
QString WriteFileBytes(const QString& path, std::string_view) { return "Cannot write " + path; }
QString WriteAll(QIODevice&, std::string_view) { return "not built"; }
}  // namespace corvenna
