#pragma once

#include <QList>
#include <QStringList>

#include "engine/UserPrompts.h"

namespace corvenna::test {

// Answers every box and dialog from queues and records what was asked.
class FakePrompts final : public UserPrompts {
 public:
  QStringList asked;          // every box, question and dialog, as "kind: text"
  QStringList informations;   // the texts of the information and error boxes
  QStringList confirmations;  // the texts of the questions
  QList<bool> answers;        // confirmations, first asked first
  bool answerWhenEmpty = false;
  QStringList files;    // file dialogs; an empty string or an empty queue cancels
  QStringList dialogs;  // object names of the dialogs shown

  void Information(const QString& text) override {
    asked << "info: " + text;
    informations << text;
  }
  bool ConfirmYesNo(const QString& text) override {
    asked << "yesno: " + text;
    return Next(text);
  }
  bool ConfirmYesCancel(const QString& text) override {
    asked << "yescancel: " + text;
    return Next(text);
  }
  void Error(const QString& text) override {
    asked << "error: " + text;
    informations << text;
  }
  QString ChooseFile(FileDialogState& dialog) override {
    dialogs << dialog.objectName;
    const QString path = files.isEmpty() ? QString() : files.takeFirst();
    if (!path.isEmpty()) dialog.lastFileName = path;
    return path;
  }

 private:
  bool Next(const QString& text) {
    confirmations << text;
    return answers.isEmpty() ? answerWhenEmpty : answers.takeFirst();
  }
};

}  // namespace corvenna::test
