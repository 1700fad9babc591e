#pragma once

#include <QCoreApplication>
#include <QDir>
#include <string>

namespace corvenna::test {

// A file of this build or checkout, which the build names by the way to it from the test
// program's own folder: a whole path would differ in every checkout, and so would each test that
// holds one, which the compiler cache then could not share between checkouts.
inline QString FromTestProgram(const char* way) {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + '/' + QString::fromUtf8(way));
}

#ifdef CORVENNA_CHECK_BINARY_FROM_TEST
// corvenna-check of this build, as text that QString and std::string both take.
inline const char* CheckBinary() {
  static const std::string path = FromTestProgram(CORVENNA_CHECK_BINARY_FROM_TEST).toStdString();
  return path.c_str();
}
#endif

}  // namespace corvenna::test
