#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

class QChart;
class QChartView;
class QComboBox;
class QTableWidget;

namespace corvenna {

class HistoryStore;

// View → History: for one target of the table, a chart of each run's linked, lost and
// not-checked counts over time, and the latest events, from the link history. Choosing an event
// asks the window to select its row.
class HistoryDialog final : public QDialog {
  Q_OBJECT

 public:
  // `targets`: the table's targets, as the history keeps them; a choice appears when there are
  // several.
  HistoryDialog(std::shared_ptr<HistoryStore> store, const QStringList& targets,
                QWidget* parent = nullptr);
  ~HistoryDialog() override;

  // Draws the chosen target again from `store`, as it is now.
  void ShowStore(std::shared_ptr<HistoryStore> store);

 signals:
  void linkChosen(const QString& target, const QString& backlinkUrl);

 private:
  void ShowTarget(const QString& target);

  std::shared_ptr<HistoryStore> store_;
  QComboBox* targetBox_ = nullptr;
  QChartView* chartView_ = nullptr;
  QTableWidget* eventsTable_ = nullptr;
  QString target_;
};

}  // namespace corvenna
