#include "app/MainForm.h"

namespace corvenna {

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmMain");
  setWindowTitle("Corvenna 1.0");
}

}  // namespace corvenna
