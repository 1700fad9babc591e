// corvenna_screenshot <png> <your url> <list file> <pagerank host> [<menu>]: opens the window, runs
// the list against the given servers and saves a picture of the window once the run has ended;
// with a menu's name (File, Tools, Help), with that menu open.
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "core/net/NetworkInit.h"
#include "engine/RunController.h"
#include "gui/MainForm.h"

int main(int argc, char* argv[]) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s <png> <your url> <list file> <pagerank host> [<menu>]\n",
                 argv[0]);
    return 2;
  }
  corvenna::InitNetwork();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Corvenna");
  QFile list(QString::fromLocal8Bit(argv[3]));
  if (!list.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[3]);
    return 1;
  }

  corvenna::TfrmMain window;
  corvenna::CheckSettings settings = window.Controller().Settings();
  settings.pageRankHost = argv[4];
  window.Controller().SetSettings(settings);
  window.show();
  window.findChild<QLineEdit*>("e1")->setText(QString::fromLocal8Bit(argv[2]));
  window.findChild<QPlainTextEdit*>("m1")->setPlainText(QString::fromUtf8(list.readAll()));

  QEventLoop loop;
  bool finished = false;
  QObject::connect(&window.Controller(), &corvenna::RunController::runFinished, &loop, [&] {
    finished = true;
    // Let the final sort and scroll paint before the picture is taken.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
  });
  QMenu* menu = nullptr;
  if (argc == 6) {
    menu = window.menuBar()->findChild<QMenu*>(QStringLiteral("mnu") +
                                               QString::fromLocal8Bit(argv[5]));
    if (menu == nullptr) {
      std::fprintf(stderr, "no menu %s\n", argv[5]);
      return 2;
    }
    QObject::connect(&window.Controller(), &corvenna::RunController::runFinished, &window,
                     [&] { window.menuBar()->setActiveAction(menu->menuAction()); });
  }
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  QTimer::singleShot(200, &window, [&] { window.findChild<QPushButton*>("bStart")->click(); });
  loop.exec();
  if (!finished) {
    std::fprintf(stderr, "the run did not finish within 60 s\n");
    return 1;
  }
  // An open menu is a window of its own, so the picture is taken from the screen.
  const QRect area = window.frameGeometry();
  const QPixmap picture =
      menu ? window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
           : window.grab();
  if (!picture.save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "cannot save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
