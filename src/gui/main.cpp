/*
 * Sets up networking before the application object and main window exist, then returns the event
 * loop's exit code.
 */
#include <QApplication>

#include "core/net/NetworkInit.h"
#include "gui/MainForm.h"

int main(int argc, char* argv[]) {
  corvenna::InitNetwork();
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Corvenna");
  QApplication::setApplicationName("Corvenna");
  corvenna::TfrmMain window;
  window.show();
  return QApplication::exec();
}
