#pragma once

#include "engine/UserPrompts.h"

class QWidget;

namespace corvenna {

// The program's message boxes and file dialogs.
class WidgetPrompts final : public UserPrompts {
 public:
  explicit WidgetPrompts(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  void Information(const QString& text) override;
  bool ConfirmYesNo(const QString& text) override;
  bool ConfirmYesCancel(const QString& text) override;
  void Error(const QString& text) override;
  QString ChooseFile(FileDialogState& dialog) override;

 private:
  QWidget* parent_;
};

// An error message as the error box shows it: a full stop is added when the last character
// sorts after the full stop.
QString ErrorBoxText(const QString& text);

}  // namespace corvenna
