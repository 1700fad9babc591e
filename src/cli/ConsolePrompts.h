#pragma once

#include <cstdio>

#include "engine/UserPrompts.h"

namespace corvenna {

// Prompts for a program without a desktop: messages go to standard error, questions are answered
// Yes (a batch run never starts over a table it should keep), and no file dialog is shown.
class ConsolePrompts final : public UserPrompts {
 public:
  explicit ConsolePrompts(std::FILE* err) : err_(err) {}

  void Information(const QString& text) override { Print(text); }
  bool ConfirmYesNo(const QString&) override { return true; }
  bool ConfirmYesCancel(const QString&) override { return true; }
  void Error(const QString& text) override { Print(text); }
  QString ChooseFile(FileDialogState&) override { return {}; }

 private:
  void Print(const QString& text) {
    std::fprintf(err_, "corvenna-check: %s\n", text.toUtf8().constData());
  }
  std::FILE* err_;
};

}  // namespace corvenna
