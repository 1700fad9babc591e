#pragma once

#include <QList>
#include <QStringList>

#include "app/Chime.h"
#include "app/LinkOpener.h"
#include "app/UserPrompts.h"

namespace corvenna::test {

// Answers every box and dialog from queues and records what was asked, as "kind: text".
class FakePrompts final : public UserPrompts {
 public:
  QStringList asked;
  QList<bool> answers;  // confirmations, first asked first; an empty queue answers No
  QStringList files;    // file dialogs; an empty string or an empty queue cancels
  QStringList dialogs;  // object names of the dialogs shown

  void Information(const QString& text) override { asked << "info: " + text; }
  bool ConfirmYesNo(const QString& text) override {
    asked << "yesno: " + text;
    return Next();
  }
  bool ConfirmYesCancel(const QString& text) override {
    asked << "yescancel: " + text;
    return Next();
  }
  void Error(const QString& text) override { asked << "error: " + text; }
  QString ChooseFile(FileDialogState& dialog) override {
    dialogs << dialog.objectName;
    const QString path = files.isEmpty() ? QString() : files.takeFirst();
    if (!path.isEmpty()) dialog.lastFileName = path;
    return path;
  }

 private:
  bool Next() { return !answers.isEmpty() && answers.takeFirst(); }
};

class FakeLinks final : public LinkOpener {
 public:
  QStringList opened;
  void Open(const QString& target) override { opened << target; }
};

class FakeChime final : public ChimePlayer {
 public:
  int plays = 0;
  void Play() override { ++plays; }
};

}  // namespace corvenna::test
