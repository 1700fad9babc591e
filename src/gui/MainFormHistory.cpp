// The window's side of the link history that corvenna-check keeps: the rows' dates in their
// hints, and View → History.
#include <QItemSelectionModel>
#include <set>

#include "core/check/RunSetup.h"
#include "core/history/HistorySession.h"
#include "engine/ResultsModel.h"
#include "engine/UserPrompts.h"
#include "gui/HistoryDialog.h"
#include "gui/MainForm.h"
#include "gui/ResultsView.h"

namespace corvenna {
namespace {

// A row's link as the history names it.
LinkRecord LinkOfRow(const ResultsTable& table, int row) {
  // Building a full link record here lets ShowHistory and SelectLink compare targets and backlinks
  // in the same form.
  return NewLinkRecord(CellsOfRow(table, row));
}

}  // namespace

// The reason a store could not be opened is dropped here; ShowHistory is where the user is told
// it.
void TfrmMain::ReadLinkDates() {
  std::string problem;
  model_->SetLinkDates(DatesIn(OpenHistoryToRead(HistoryStorePath(), problem)));
}

void TfrmMain::ShowHistory() {
  std::string problem;
  std::shared_ptr<HistoryStore> store = OpenHistoryToRead(HistoryStorePath(), problem);
  // A null store with an empty problem means no history has been kept yet; with a text in it, the
  // history could not be read.
  if (!store) {
    prompts_->Information(
        problem.empty()
            ? QStringLiteral("There is no link history yet: each run keeps it as it checks.")
            : QStringLiteral("The link history cannot be read: ") + QString::fromUtf8(problem));
    return;
  }
  const ResultsTable& table = model_->Table();
  QStringList targets;
  std::set<std::string> seen;
  // A header row, when there is one, is row 0 and is skipped. Each target is listed once, at its
  // first row, and empty ones are left out: a, b, a gives a, b.
  for (int r = table.HasHeaderRow() ? 1 : 0; r < table.RowCount(); ++r) {
    const std::string target = LinkOfRow(table, r).target;
    if (!target.empty() && seen.insert(target).second) targets << QString::fromStdString(target);
  }
  // The window is the dialog's parent, which is how RereadHistory finds it later; closing it frees
  // it.
  auto* dialog = new HistoryDialog(std::move(store), targets, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &HistoryDialog::linkChosen, this, &TfrmMain::SelectLink);
  dialog->show();
}

void TfrmMain::RereadHistory() {
  ReadLinkDates();
  const QList<HistoryDialog*> open = findChildren<HistoryDialog*>();
  if (open.isEmpty()) return;
  std::string problem;
  // A view whose store cannot be read now keeps what it showed.
  if (std::shared_ptr<HistoryStore> store = OpenHistoryToRead(HistoryStorePath(), problem))
    for (HistoryDialog* dialog : open) dialog->ShowStore(store);
}

// Selects the first row whose target and backlink both match, and leaves the selection alone when
// none does.
void TfrmMain::SelectLink(const QString& target, const QString& backlinkUrl) {
  const ResultsTable& table = model_->Table();
  for (int r = table.HasHeaderRow() ? 1 : 0; r < table.RowCount(); ++r) {
    const LinkRecord link = LinkOfRow(table, r);
    if (link.target != target.toStdString() || link.backlinkUrl != backlinkUrl.toStdString())
      continue;
    // The selection needs the model's row number, while ScrollRowIntoView takes the table's and
    // converts it itself.
    const int viewRow = model_->ModelRow(r);
    resultsView_->selectionModel()->select(
        QItemSelection(model_->index(viewRow, 0),
                       model_->index(viewRow, model_->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect);
    resultsView_->ScrollRowIntoView(r);
    return;
  }
}

}  // namespace corvenna
