#pragma once

#include <QTemporaryDir>
#include <QtGlobal>
#include <memory>

namespace corvenna::test {

// A data folder of its own for each test function and data row: the runs one test makes see the
// link history of that test alone, and never the developer's. Renew() from the test's init().
class TestDataHome final {
 public:
  void Renew() {
    folder_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", folder_->path().toUtf8());
  }
  QString Path() const { return folder_ ? folder_->path() : QString(); }

 private:
  std::unique_ptr<QTemporaryDir> folder_;
};

}  // namespace corvenna::test
