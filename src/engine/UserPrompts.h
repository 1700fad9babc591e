#pragma once

#include <QString>
#include <QStringList>

namespace corvenna {

// A file dialog's settings and the name last chosen in it (each dialog offers that name again).
struct FileDialogState {
  QString objectName;  // dlgS, dlgO, dlgS2
  bool save = true;
  QString defaultSuffix;  // "csv", "html"
  QStringList filters;    // Qt filter strings, first one selected
  QString lastFileName;
};

// Every message box and file dialog goes through this, so tests can answer them without a modal
// loop and the batch command can run without a desktop.
class UserPrompts {
 public:
  virtual ~UserPrompts() = default;

  // Information box with an OK button.
  virtual void Information(const QString& text) = 0;
  // Confirmation with Yes and No; true only for Yes.
  virtual bool ConfirmYesNo(const QString& text) = 0;
  // Confirmation with Yes and Cancel (an existing file would be overwritten); true only for Yes.
  virtual bool ConfirmYesCancel(const QString& text) = 0;
  // Error box: the application title as caption; a full stop is added to a message whose last
  // character sorts after the full stop.
  virtual void Error(const QString& text) = 0;
  // Shows the dialog; returns the chosen path (with the default suffix when none was typed) and
  // remembers it in the state, or an empty string when cancelled.
  virtual QString ChooseFile(FileDialogState& dialog) = 0;
};

}  // namespace corvenna
