#pragma once

#include <QHeaderView>
#include <QTableView>
#include <functional>

namespace corvenna {

class CellDelegate;
class LinkOpener;
class ResultsModel;

// The results table's header: light gradient buttons, the sort column in the sorted-header
// colours, a direction triangle when there are two or more data rows. Sorting is asked for only
// by a left press and release inside the header, 4 pixels or more from the cell's side borders
// (nearer, the gesture belongs to column resizing).
class ResultsHeader final : public QHeaderView {
  Q_OBJECT

 public:
  static constexpr int kBorderMargin = 4;

  explicit ResultsHeader(const ResultsModel& model, QWidget* parent = nullptr);

 signals:
  void sortClicked(int column);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  const ResultsModel& model_;
  bool leftPressed_ = false;
};

// gRes: the results table on screen. Fixed 18-pixel rows, the given column widths, header-click
// sorting that keeps the view where it was, links opened from cells without moving the current
// cell, and the two scrolling operations a run uses.
class ResultsView final : public QTableView {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 18;
  static constexpr int kColumnWidths[] = {27, 409, 70, 260, 70, 69};
  static constexpr QRgb kGridColor = 0xF0ECEC;
  static constexpr QRgb kHeaderLineColor = 0xD1D2D4;
  static constexpr QRgb kSortedHeaderColor = 0xF2F9FC;
  static constexpr QRgb kSortedHeaderMirrorColor = 0xE1F1F9;
  static constexpr QRgb kSortedHeaderMirrorColorTo = 0xD8ECF6;

  explicit ResultsView(ResultsModel& model, QWidget* parent = nullptr);

  // Asked before every header sort; true (with the busy message shown) refuses it.
  void SetBusyTest(std::function<bool()> isBusy) { isBusy_ = std::move(isBusy); }
  void SetLinkOpener(LinkOpener* opener) { opener_ = opener; }

  ResultsModel& Model() const { return model_; }
  ResultsHeader& Header() const { return *header_; }
  CellDelegate& Delegate() const { return *delegate_; }

  // Brings a table row into view, centred, unless it is already fully in view.
  void ScrollRowIntoView(int row);
  // Scrolls so that the table row is the first visible data row; the current cell stays.
  void ShowRowAtTop(int row);
  // The table row shown first, and the number of data rows that fit entirely in the view.
  int TopRow() const;
  int VisibleRowCount() const;

  // Selects every row whose last check had the outcome (by name: "page-gone") and shows the
  // first of them.
  void SelectRowsWithOutcome(const QString& outcome);
  // The same for the change since the last check ("lost").
  void SelectRowsWithChange(const QString& change);

  // The link target a left press at pos (viewport coordinates) would open, or empty.
  QString LinkTargetAt(const QPoint& pos) const;

  // Header click on a column, after the press-and-release test.
  void HeaderClicked(int column);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void SetCurrentQuietly(const QModelIndex& index);
  // Selects every row whose data under role is value, and shows the first of them.
  void SelectRowsWith(int role, const QString& value);

  ResultsModel& model_;
  ResultsHeader* header_;
  CellDelegate* delegate_;
  LinkOpener* opener_ = nullptr;
  std::function<bool()> isBusy_;
  // A link press swallows the rest of its gesture.
  bool swallowGesture_ = false;
  // What a sort must not change: the top row number and the current cell's position.
  int savedTop_ = 0;
  int savedLeft_ = 0;
  int savedRow_ = -1;
  int savedColumn_ = -1;
};

}  // namespace corvenna
