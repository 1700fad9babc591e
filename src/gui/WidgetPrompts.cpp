/*
 * Shows message boxes and a file dialog over the parent widget, blocking until the user answers.
 * Every message box takes the application name as its title, so that name has to be set before the
 * first box appears. Confirmations are reduced to a bool that is true for Yes alone, and a
 * cancelled file dialog becomes an empty string.
 */
#include "gui/WidgetPrompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace corvenna {

// The comparison is by character code, with the full stop at 46. "Failed" ends in 'd' (100) and
// becomes "Failed.", while a text ending in '!' (33), ')' (41) or '.' itself is left alone. Empty
// text is tested first because back() needs at least one character.
QString ErrorBoxText(const QString& text) {
  if (!text.isEmpty() && text.back() > u'.') return text + u'.';
  return text;
}

void WidgetPrompts::Information(const QString& text) {
  QMessageBox::information(parent_, QApplication::applicationName(), text);
}

// Yes is the default button, so Enter confirms; Escape counts as No.
bool WidgetPrompts::ConfirmYesNo(const QString& text) {
  return QMessageBox::question(parent_, QApplication::applicationName(), text,
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

bool WidgetPrompts::ConfirmYesCancel(const QString& text) {
  return QMessageBox::question(parent_, QApplication::applicationName(), text,
                               QMessageBox::Yes | QMessageBox::Cancel,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

void WidgetPrompts::Error(const QString& text) {
  QMessageBox::critical(parent_, QApplication::applicationName(), ErrorBoxText(text));
}

// The state is both input and output: it sets up the dialog and, on acceptance, remembers the
// chosen path so that the next call with the same state starts from it. Cancelling leaves the
// remembered name as it was.
QString WidgetPrompts::ChooseFile(FileDialogState& state) {
  QFileDialog dialog(parent_);
  dialog.setObjectName(state.objectName);
  dialog.setAcceptMode(state.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // The commands ask about overwriting themselves, and Open reports a missing file itself.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setDefaultSuffix(state.defaultSuffix);
  dialog.setNameFilters(state.filters);
  if (!state.lastFileName.isEmpty()) dialog.selectFile(state.lastFileName);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return {};
  state.lastFileName = files.first();
  return state.lastFileName;
}

}  // namespace corvenna
