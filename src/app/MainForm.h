#pragma once

#include <QMainWindow>

namespace corvenna {

// The program's one window.
class TfrmMain final : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfrmMain(QWidget* parent = nullptr);
};

}  // namespace corvenna
