/*
 * Shows the results table under a header that paints itself, and turns mouse input into sorting,
 * opening links, editing and scrolling. The header only reports a click; the view decides whether
 * to sort, and the model's signals then repaint the header and put the scroll position back. Two
 * row numberings meet here: the table's, which counts its header row as row 0, and the model's,
 * which has data rows only. ModelRow and TableRow convert between them, and mixing them up lands
 * one row off. A press that opens a link sets a flag that keeps the rest of that gesture from Qt.
 */
#include "gui/ResultsView.h"

#include <QItemSelection>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <vector>

#include "engine/ResultsModel.h"
#include "gui/CellDelegate.h"
#include "gui/CellMarkup.h"
#include "gui/LinkOpener.h"

namespace corvenna {

ResultsHeader::ResultsHeader(const ResultsModel& model, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), model_(model) {
  // Sorting follows our own press-and-release rule, not Qt's section clicks.
  setSectionsClickable(false);
  setHighlightSections(false);
  setSectionResizeMode(QHeaderView::Interactive);
  setStretchLastSection(false);
  // Lets a column be dragged almost shut; the style's own minimum would stop it earlier.
  setMinimumSectionSize(1);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setFixedHeight(ResultsView::kRowHeight);
}

void ResultsHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (!rect.isValid()) return;
  painter->save();
  const SortSettings& sort = model_.Table().Sort();
  const bool sorted = sort.Column == logicalIndex;
  const int middle = rect.top() + rect.height() / 2;
  // The halves meet without gap or overlap. QRect's bottom is top + height - 1, hence the + 1
  // below: with top 0 and height 20, upper covers 0 to 9 and lower 10 to 19.
  const QRect upper(rect.left(), rect.top(), rect.width(), middle - rect.top());
  const QRect lower(rect.left(), middle, rect.width(), rect.bottom() - middle + 1);
  if (sorted) {
    painter->fillRect(upper, QColor::fromRgb(ResultsView::kSortedHeaderColor));
    QLinearGradient mirror(lower.topLeft(), lower.bottomLeft());
    mirror.setColorAt(0, QColor::fromRgb(ResultsView::kSortedHeaderMirrorColor));
    mirror.setColorAt(1, QColor::fromRgb(ResultsView::kSortedHeaderMirrorColorTo));
    painter->fillRect(lower, mirror);
  } else {
    QLinearGradient button(rect.topLeft(), rect.bottomLeft());
    button.setColorAt(0, QColor::fromRgb(0xFFFFFF));
    button.setColorAt(1, QColor::fromRgb(0xEDEDED));
    painter->fillRect(rect, button);
  }
  painter->setPen(QColor::fromRgb(ResultsView::kHeaderLineColor));
  painter->drawLine(rect.topRight(), rect.bottomRight());
  painter->drawLine(rect.bottomLeft(), rect.bottomRight());

  // The triangle needs two data rows: with one there is nothing to order.
  const bool indicator = sorted && model_.TableRowCount() > 2;
  QRect textRect = rect.adjusted(3, 0, -3, 0);
  // Makes room for the triangle, which starts 11 pixels left of the right edge and is 7 wide; the
  // text now ends 13 pixels from that edge.
  if (indicator) textRect.setRight(textRect.right() - 10);
  const QString text = model_.headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
  painter->setPen(palette().color(QPalette::ButtonText));
  // A narrow section can leave a negative width, which is taken as 0: 10 pixels less 6 of margin
  // and 10 for the triangle gives -6.
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    fontMetrics().elidedText(text, Qt::ElideRight, std::max(0, textRect.width())));
  if (indicator) {
    const qreal x = rect.right() - 11;
    const qreal y = rect.center().y();
    QPainterPath triangle;
    // The y axis runs downwards, so a tip at y - 2 points up for ascending and one at y + 2 points
    // down for descending.
    if (sort.Direction == SortDirection::Ascending) {
      triangle.moveTo(x, y + 2);
      triangle.lineTo(x + 7, y + 2);
      triangle.lineTo(x + 3.5, y - 2);
    } else {
      triangle.moveTo(x, y - 2);
      triangle.lineTo(x + 7, y - 2);
      triangle.lineTo(x + 3.5, y + 2);
    }
    triangle.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(triangle, QColor::fromRgb(0x6D6D6D));
  }
  painter->restore();
}

void ResultsHeader::mousePressEvent(QMouseEvent* event) {
  // Remembered so that a release counts only when the left press began on this header too.
  leftPressed_ = event->button() == Qt::LeftButton;
  QHeaderView::mousePressEvent(event);
}

void ResultsHeader::mouseReleaseEvent(QMouseEvent* event) {
  QHeaderView::mouseReleaseEvent(event);
  // Press and release need not be on the same section: the one under the release is sorted.
  if (event->button() != Qt::LeftButton || !leftPressed_) return;
  leftPressed_ = false;
  const QPoint pos = event->position().toPoint();
  if (!rect().contains(pos)) return;
  const int column = logicalIndexAt(pos.x());
  // Negative when the release was in the empty space beyond the last section.
  if (column < 0) return;
  const int left = sectionViewportPosition(column);
  const int right = left + sectionSize(column);
  // Near its borders a section is grabbed for resizing, so a release there must not sort. A
  // section from 100 to 200 sorts from 100 plus the margin up to 200 minus the margin.
  if (pos.x() - left < kBorderMargin || right - pos.x() < kBorderMargin) return;
  emit sortClicked(column);
}

// The view and its header keep a reference to the model, so the model must outlive both.
ResultsView::ResultsView(ResultsModel& model, QWidget* parent) : QTableView(parent), model_(model) {
  setObjectName(QStringLiteral("gRes"));
  header_ = new ResultsHeader(model, this);
  setHorizontalHeader(header_);
  delegate_ = new CellDelegate(this);
  setItemDelegate(delegate_);
  setModel(&model);

  // Fixed, uniform rows keep a table of 100,000 rows fast; there is no row header.
  verticalHeader()->hide();
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(kRowHeight);
  // Widths can be set only now, since the header has no sections until the model is attached.
  // Columns beyond the list keep Qt's default width.
  for (int c = 0; c < model.columnCount() && c < static_cast<int>(std::size(kColumnWidths)); ++c)
    setColumnWidth(c, kColumnWidths[c]);

  // Scrolling by item makes the vertical scroll bar's value a model row number, which
  // ScrollRowIntoView and ShowRowAtTop rely on when they set it.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setWordWrap(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  // The colour is padded to six hex digits: 0x00C0FF must become 00c0ff, as c0ff would be read as
  // another colour.
  setStyleSheet(QStringLiteral("QTableView { gridline-color: #%1; }")
                    .arg(kGridColor, 6, 16, QLatin1Char('0')));
  // Without tracking, moves with no button held would not arrive, and mouseMoveEvent could not
  // change the cursor over links.
  setMouseTracking(true);

  connect(header_, &ResultsHeader::sortClicked, this, &ResultsView::HeaderClicked);
  // The header's painting depends on the sort state and the row count, so rows coming or going can
  // show or hide the triangle.
  auto repaintHeader = [this] { header_->viewport()->update(); };
  connect(&model, &ResultsModel::sortStateChanged, this, repaintHeader);
  connect(&model, &QAbstractItemModel::rowsInserted, this, repaintHeader);
  connect(&model, &QAbstractItemModel::rowsRemoved, this, repaintHeader);
  connect(&model, &QAbstractItemModel::headerDataChanged, this, repaintHeader);

  // A reset (opening a project) rebuilds the header's sections: keep the user's widths.
  auto widths = std::make_shared<std::vector<int>>();
  connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [this, widths] {
    widths->clear();
    for (int c = 0; c < header_->count(); ++c) widths->push_back(columnWidth(c));
  });
  connect(&model, &QAbstractItemModel::modelReset, this, [this, widths] {
    for (int c = 0; c < model_.columnCount(); ++c) {
      if (c < static_cast<int>(widths->size()))
        setColumnWidth(c, (*widths)[static_cast<std::size_t>(c)]);
      else if (c < static_cast<int>(std::size(kColumnWidths)))
        setColumnWidth(c, kColumnWidths[c]);
    }
  });

  // A sort keeps the top row number and the current cell's position: the view does not jump.
  connect(&model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
    savedTop_ = verticalScrollBar()->value();
    savedLeft_ = horizontalScrollBar()->value();
    savedRow_ = currentIndex().row();
    savedColumn_ = currentIndex().column();
  });
  connect(&model, &QAbstractItemModel::layoutChanged, this, [this] {
    // Brings the scroll bars' ranges up to date first, since setValue cuts a value to the current
    // range.
    updateGeometries();
    verticalScrollBar()->setValue(savedTop_);
    horizontalScrollBar()->setValue(savedLeft_);
    // If the sort carried the current cell along with its row, this puts it back where it stood on
    // the screen.
    if (savedRow_ >= 0 && currentIndex() != model_.index(savedRow_, savedColumn_))
      SetCurrentQuietly(model_.index(savedRow_, savedColumn_));
  });
}

void ResultsView::HeaderClicked(int column) {
  // The count includes the header row, so 2 means a single data row.
  if (model_.TableRowCount() <= 2) return;
  // The busy test comes first, so a click on column 0 during a run is told off too.
  if (isBusy_ && isBusy_()) return;
  // Column 0 cannot be sorted by.
  if (column < 1 || column >= model_.columnCount()) return;
  const SortSettings sort = model_.Table().Sort();
  SortDirection direction = SortDirection::Ascending;
  // Another column starts ascending and the sorted one turns round, so three clicks on a new
  // column give ascending, descending, ascending.
  if (sort.Column == column)
    direction = sort.Direction == SortDirection::Ascending ? SortDirection::Descending
                                                           : SortDirection::Ascending;
  model_.SortTable(column, direction);
}

// Gives a table row number. When rowAt finds no row at the top, as in an empty table, the answer
// is the number for model row 0.
int ResultsView::TopRow() const {
  int modelRow = rowAt(0);
  if (modelRow < 0) return model_.TableRow(0);
  // Scrolled to the end, the last row is aligned to the bottom and the first one is cut.
  if (rowViewportPosition(modelRow) < 0 && modelRow + 1 < model_.rowCount()) ++modelRow;
  return model_.TableRow(modelRow);
}

// Counts whole rows only: a viewport three and a half rows high gives 3.
int ResultsView::VisibleRowCount() const {
  return std::max(0, viewport()->height() / kRowHeight);
}

void ResultsView::SetCurrentQuietly(const QModelIndex& index) {
  // Setting the current cell would otherwise scroll it into view.
  const bool autoScroll = hasAutoScroll();
  setAutoScroll(false);
  // NoUpdate moves the current cell without touching the selection.
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  setAutoScroll(autoScroll);
}

// Takes a table row number; row 0, the header, and rows past the end are ignored.
void ResultsView::ScrollRowIntoView(int row) {
  if (row < 1 || row >= model_.TableRowCount()) return;
  // Rows added a moment ago may not be in the scroll bar's range yet.
  updateGeometries();
  const QModelIndex current = currentIndex();
  int column = current.isValid() ? current.column() : 0;
  // A negative position means the view is scrolled to the right. It goes back to the first column
  // even when the row is already in view, and the current cell moves to that column with it.
  if (columnViewportPosition(0) < 0) {
    column = 0;
    if (current.isValid()) SetCurrentQuietly(model_.index(current.row(), 0));
    horizontalScrollBar()->setValue(0);
  }
  const int visible = VisibleRowCount();
  const int top = TopRow();
  // A row already in view stays put, and the current cell keeps its row.
  if (row >= top && row < top + visible) return;
  SetCurrentQuietly(model_.index(model_.ModelRow(row), column));
  if (model_.TableRowCount() - 1 <= visible) return;
  // Puts the row near the middle, within the table's ends. With 1001 table rows and 20 visible,
  // row 500 puts 490 at the top, row 5 gives 1 instead of -5, and row 995 gives 982 instead of
  // 985.
  const int newTop = std::max(1, std::min(row - visible / 2, model_.TableRowCount() - visible + 1));
  verticalScrollBar()->setValue(model_.ModelRow(newTop));
}

void ResultsView::SelectRowsWithOutcome(const QString& outcome) {
  SelectRowsWith(ResultsModel::OutcomeRole, outcome);
}

void ResultsView::SelectRowsWithChange(const QString& change) {
  SelectRowsWith(ResultsModel::ChangeRole, change);
}

// Reads the role from column 0 and selects whole rows in one call, so the selection changes once
// and not row by row. When nothing matches, the old selection is cleared and the view does not
// scroll.
void ResultsView::SelectRowsWith(int role, const QString& value) {
  QItemSelection rows;
  int first = -1;
  for (int r = 0; r < model_.rowCount(); ++r) {
    const QModelIndex cell = model_.index(r, 0);
    if (cell.data(role).toString() != value) continue;
    rows.select(cell, model_.index(r, model_.columnCount() - 1));
    if (first < 0) first = r;
  }
  selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
  if (first >= 0) ScrollRowIntoView(model_.TableRow(first));
}

void ResultsView::ShowRowAtTop(int row) {
  if (row < 1 || row > model_.TableRowCount() - 1) return;
  updateGeometries();
  // Near the end the scroll bar stops at its maximum, so a late row comes into view below the top.
  verticalScrollBar()->setValue(model_.ModelRow(row));
}

QString ResultsView::LinkTargetAt(const QPoint& pos) const {
  const QModelIndex index = indexAt(pos);
  if (!index.isValid()) return {};
  // The delegate gets the view's own options and the cell's rectangle, so that it can work out
  // which link lies under the point.
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  const QString target = delegate_->LinkAt(option, index, pos);
  return IsOpenableTarget(target) ? target.trimmed() : QString();
}

void ResultsView::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const QModelIndex index = indexAt(pos);
  if (event->button() == Qt::LeftButton && index.isValid()) {
    const QString target = LinkTargetAt(pos);
    if (!target.isEmpty()) {
      // Opening a link is all the press does: the current cell stays where it was.
      swallowGesture_ = true;
      // The press is swallowed even when no opener is set.
      if (opener_) opener_->Open(target);
      event->accept();
      return;
    }
  }
  // A right click on a cell holding a URL opens its editor at once; edit with an index alone does
  // not depend on the edit triggers set above.
  if (event->button() == Qt::RightButton && index.isValid() &&
      HoldsUrl(index.data(Qt::DisplayRole).toString())) {
    setCurrentIndex(index);
    edit(index);
    event->accept();
    return;
  }
  // Clears a flag left over from a link press whose release never arrived here.
  swallowGesture_ = false;
  QTableView::mousePressEvent(event);
}

void ResultsView::mouseReleaseEvent(QMouseEvent* event) {
  if (swallowGesture_) {
    swallowGesture_ = false;
    event->accept();
    return;
  }
  QTableView::mouseReleaseEvent(event);
}

void ResultsView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click arrives as this event and not as a press. Swallowing it
  // keeps the link from opening twice and the cell's editor from opening.
  if (event->button() == Qt::LeftButton && !LinkTargetAt(event->position().toPoint()).isEmpty()) {
    swallowGesture_ = true;
    event->accept();
    return;
  }
  QTableView::mouseDoubleClickEvent(event);
}

void ResultsView::mouseMoveEvent(QMouseEvent* event) {
  // Dragging on after a link press would otherwise select cells.
  if (swallowGesture_ && event->buttons() != Qt::NoButton) {
    event->accept();
    return;
  }
  if (event->buttons() == Qt::NoButton) {
    // The cursor follows links only while no button is held, so it does not flicker during a drag
    // selection.
    const bool onLink = !LinkTargetAt(event->position().toPoint()).isEmpty();
    viewport()->setCursor(onLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  QTableView::mouseMoveEvent(event);
}

}  // namespace corvenna
