/*
 * Draws one target's link history as a line chart above a table of events. The constructor builds
 * the widgets once; ShowTarget then fills them whenever the target or the store changes, with a
 * new chart each time but the same table. target_ remembers what is on show, so that ShowStore can
 * redraw it and a clicked row can be reported together with its target. ShowTarget reads through
 * store_ without a test, so a store must be set before it runs.
 */
#include "gui/HistoryDialog.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QLineSeries>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "core/history/HistoryStore.h"

namespace corvenna {
namespace {

// The events the list shows, newest last.
constexpr int kEventsShown = 1000;

// A text that is not an ISO date gives an invalid QDateTime, not an error. One ending in "Z" is
// read as UTC, one without an offset as local time.
QDateTime TimeOf(const std::string& at) {
  return QDateTime::fromString(QString::fromStdString(at), Qt::ISODate);
}

}  // namespace

HistoryDialog::HistoryDialog(std::shared_ptr<HistoryStore> store, const QStringList& targets,
                             QWidget* parent)
    : QDialog(parent), store_(std::move(store)) {
  setObjectName(QStringLiteral("dlgHistory"));
  setWindowTitle(QStringLiteral("History"));
  resize(760, 620);
  auto* layout = new QVBoxLayout(this);
  targetBox_ = new QComboBox(this);
  targetBox_->setObjectName(QStringLiteral("cbHistoryTarget"));
  targetBox_->addItems(targets);
  // With a single target the box is hidden but still supplies the current text used below.
  targetBox_->setVisible(targets.size() > 1);
  layout->addWidget(targetBox_);
  chartView_ = new QChartView(this);
  chartView_->setObjectName(QStringLiteral("chHistory"));
  chartView_->setRenderHint(QPainter::Antialiasing);
  layout->addWidget(chartView_, 3);
  eventsTable_ = new QTableWidget(0, 4, this);
  eventsTable_->setObjectName(QStringLiteral("tblHistoryEvents"));
  eventsTable_->setHorizontalHeaderLabels({QStringLiteral("When"), QStringLiteral("Event"),
                                           QStringLiteral("Backlink URL"),
                                           QStringLiteral("Detail")});
  eventsTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  eventsTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  eventsTable_->setSelectionMode(QAbstractItemView::SingleSelection);
  eventsTable_->verticalHeader()->hide();
  eventsTable_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(eventsTable_, 2);
  // Connected only now: addItems changes the current text, which would have run ShowTarget before
  // the chart view and the table exist.
  connect(targetBox_, &QComboBox::currentTextChanged, this, &HistoryDialog::ShowTarget);
  // Column 2 is the backlink URL; it must stay in step with the order of the cells made in
  // ShowTarget.
  connect(eventsTable_, &QTableWidget::cellClicked, this, [this](int row, int) {
    if (const QTableWidgetItem* url = eventsTable_->item(row, 2))
      emit linkChosen(target_, url->text());
  });
  ShowTarget(targetBox_->currentText());
}

HistoryDialog::~HistoryDialog() = default;

void HistoryDialog::ShowStore(std::shared_ptr<HistoryStore> store) {
  store_ = std::move(store);
  // The argument is target_ itself, so ShowTarget's assignment to it changes nothing.
  ShowTarget(target_);
}

void HistoryDialog::ShowTarget(const QString& target) {
  target_ = target;
  auto* chart = new QChart();
  chart->setTitle(target);
  std::vector<RunSummary> runs;
  std::vector<HistoryEvent> events;
  // If only the second read fails, the runs already read are still drawn, under the error as
  // title.
  try {
    runs = store_->Runs(target.toStdString());
    events = store_->LatestEvents(target.toStdString(), kEventsShown);
  } catch (const HistoryError& error) {
    chart->setTitle(QStringLiteral("The link history cannot be read: ") +
                    QString::fromUtf8(error.what()));
  }
  struct Line {
    const char* name;
    int RunCounts::*count;
  };
  // Pointers to members let one loop draw all three counts; a further count needs only another
  // entry here.
  const Line lines[] = {{"Linked", &RunCounts::linked},
                        {"Lost", &RunCounts::lost},
                        {"Not checked", &RunCounts::notChecked}};
  // Starting at 1 keeps the count axis from collapsing to 0..0 when there are no runs or all
  // counts are zero.
  int highest = 1;
  for (const Line& line : lines) {
    auto* series = new QLineSeries(chart);
    series->setName(QString::fromLatin1(line.name));
    for (const RunSummary& run : runs) {
      series->append(static_cast<qreal>(TimeOf(run.started).toMSecsSinceEpoch()),
                     run.counts.*line.count);
      highest = std::max(highest, run.counts.*line.count);
    }
    // A single run gives a line of one point, which shows only if its points are drawn.
    series->setPointsVisible(true);
    chart->addSeries(series);
  }
  auto* time = new QDateTimeAxis(chart);
  time->setFormat(QStringLiteral("d MMM yyyy"));
  if (!runs.empty()) {
    // A single run at 12:00:00 gives an axis from 11:59:00 to 12:01:00.
    const QDateTime first = TimeOf(runs.front().started);
    const QDateTime last = TimeOf(runs.back().started);
    // A single run, or runs within one minute, still get an axis with room.
    time->setRange(first.addSecs(-60), std::max(last, first).addSecs(60));
  }
  auto* count = new QValueAxis(chart);
  count->setRange(0, highest);
  count->setLabelFormat(QStringLiteral("%d"));
  chart->addAxis(time, Qt::AlignBottom);
  chart->addAxis(count, Qt::AlignLeft);
  // A series can be attached to an axis only after both have been added to the chart.
  for (QAbstractSeries* series : chart->series()) {
    series->attachAxis(time);
    series->attachAxis(count);
  }
  // setChart gives the previous chart back to the caller, so it is deleted here, once the view no
  // longer uses it.
  QChart* old = chartView_->chart();
  chartView_->setChart(chart);
  delete old;

  eventsTable_->setRowCount(static_cast<int>(events.size()));
  for (int r = 0; r < static_cast<int>(events.size()); ++r) {
    const HistoryEvent& event = events[static_cast<std::size_t>(r)];
    const QStringList cells{TimeOf(event.at).toLocalTime().toString("d MMM yyyy hh:mm"),
                            QString::fromStdString(event.kind),
                            QString::fromStdString(event.backlinkUrl),
                            QString::fromStdString(event.detail)};
    for (int c = 0; c < cells.size(); ++c)
      eventsTable_->setItem(r, c, new QTableWidgetItem(cells[c]));
  }
  eventsTable_->resizeColumnsToContents();
}

}  // namespace corvenna
