/*
 * Builds two modal dialogs on the stack, runs each with exec and hands back what was entered.
 * Controls are filled from the caller's values before the dialog opens and read only after it is
 * accepted, so cancelling has no effect on the caller's data. The child widgets belong to the
 * dialog and are destroyed with it when the method returns, so results are copied out as plain
 * values first.
 */
#include "gui/WidgetDialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace corvenna {
namespace {

// The range must be set before the value: a new QSpinBox covers 0 to 99 and setValue clamps to the
// current range, so 120 would become 99 if the order were swapped. A value outside low to high is
// clamped too, and that clamped number is what the caller later reads back.
QSpinBox* MakeSpinBox(int low, int high, int value, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setRange(low, high);
  box->setValue(value);
  return box;
}

}  // namespace

// An empty result means either that the dialog was cancelled or that it was accepted with nothing
// but whitespace in the field. The text is not checked here to be an existing file or a
// well-formed address.
QString WidgetDialogs::AskRanksSource(const QString& offered) {
  QDialog dialog(parent_);
  dialog.setObjectName(QStringLiteral("dlgImportRanks"));
  dialog.setWindowTitle(QStringLiteral("Import PageRank Data"));
  auto* column = new QVBoxLayout(&dialog);
  auto* label = new QLabel(
      QStringLiteral("A Common Crawl domain-ranks file (…-domain-ranks.txt.gz), or its &address:"),
      &dialog);
  column->addWidget(label);
  auto* row = new QHBoxLayout;
  auto* source = new QLineEdit(offered, &dialog);
  source->setMinimumWidth(520);
  // The buddy makes the label's mnemonic (Alt+A for "&address") move the focus to the field.
  label->setBuddy(source);
  auto* browse = new QPushButton(QStringLiteral("&Browse…"), &dialog);
  row->addWidget(source, 1);
  row->addWidget(browse);
  column->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Import"));
  column->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // Capturing locals by reference works because exec below keeps this function's frame alive for
  // as long as the button can be clicked.
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
    const QString path =
        QFileDialog::getOpenFileName(&dialog, QStringLiteral("Domain-ranks file"), QString(),
                                     QStringLiteral("Domain ranks (*.txt.gz);;All files (*)"));
    // Cancelling the file dialog gives an empty path, and what was already typed must then
    // survive.
    if (!path.isEmpty()) source->setText(path);
  });
  if (dialog.exec() != QDialog::Accepted) return {};
  return source->text().trimmed();
}

// The caller's preferences are written only after acceptance, all six together, so a cancelled
// dialog cannot leave them half changed.
bool WidgetDialogs::EditRunPreferences(RunPreferences& preferences) {
  QDialog dialog(parent_);
  dialog.setObjectName(QStringLiteral("dlgSettings"));
  dialog.setWindowTitle(QStringLiteral("Settings"));
  auto* form = new QFormLayout(&dialog);
  auto* pages = MakeSpinBox(1, RunPreferences::kMaxPagesAtOnce, preferences.pagesAtOnce, &dialog);
  auto* perHost = MakeSpinBox(0, RunPreferences::kMaxPagesAtOnce, preferences.perHost, &dialog);
  // Qt shows the special text in place of the number when the box is at its minimum, so a stored 0
  // reads as "as many as pages at once" and still comes back as 0.
  perHost->setSpecialValueText(QStringLiteral("as many as pages at once"));
  auto* timeout = MakeSpinBox(1, RunPreferences::kMaxSeconds, preferences.timeoutSeconds, &dialog);
  timeout->setSuffix(QStringLiteral(" s"));
  auto* lostDelay =
      MakeSpinBox(0, RunPreferences::kMaxSeconds, preferences.lostDelaySeconds, &dialog);
  lostDelay->setSuffix(QStringLiteral(" s"));
  form->addRow(QStringLiteral("&Pages at once:"), pages);
  form->addRow(QStringLiteral("&Requests per host at once:"), perHost);
  form->addRow(QStringLiteral("&Time-out:"), timeout);
  form->addRow(QStringLiteral("&Wait before a link is called lost:"), lostDelay);
  auto* keepHistory = new QCheckBox(QStringLiteral("Keep the &link history of each run"), &dialog);
  keepHistory->setObjectName(QStringLiteral("chkKeepHistory"));
  keepHistory->setChecked(preferences.keepHistory);
  form->addRow(keepHistory);
  auto* renderPages = new QCheckBox(
      QStringLiteral("Look again with a browser when a page has scripts and no link"), &dialog);
  renderPages->setObjectName(QStringLiteral("chkRenderPages"));
  renderPages->setChecked(preferences.renderPages);
  // A non-empty string is the reason the browser can't be used, and becomes the tooltip. The box
  // is only disabled, not unticked, so the write-back below returns the stored choice unchanged
  // even when it can't be edited here.
  if (const QString unavailable = BrowserUnavailable(); !unavailable.isEmpty()) {
    renderPages->setEnabled(false);
    renderPages->setToolTip(unavailable);
  } else {
    renderPages->setToolTip(QStringLiteral(
        "Headless Chromium runs the page's scripts for up to 5 s and the link is looked for "
        "again; a page costs about that long."));
  }
  form->addRow(renderPages);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return false;
  preferences.pagesAtOnce = pages->value();
  preferences.perHost = perHost->value();
  preferences.timeoutSeconds = timeout->value();
  preferences.lostDelaySeconds = lostDelay->value();
  preferences.keepHistory = keepHistory->isChecked();
  preferences.renderPages = renderPages->isChecked();
  return true;
}

}  // namespace corvenna
