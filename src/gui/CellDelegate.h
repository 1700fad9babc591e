#pragma once

#include <QStyledItemDelegate>

namespace corvenna {

// Draws the results table's cells: link markup rendered (the link's text, underlined, blue), URL
// cells as links, everything else as plain text. Also finds the link under a point, starts the
// editor of a markup cell from its plain text and shows hints for cells whose text does not fit.
class CellDelegate final : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr QRgb kLinkColor = 0x0000FF;
  // The link cell of a row whose page could not be checked.
  static constexpr QRgb kUncheckedColor = 0x808080;
  // The link cell of a row linked from a page search engines leave out of their index.
  static constexpr QRgb kNotIndexableColor = 0xC06000;
  // The marks in the No. column of a row that changed since its last check: one to look at (lost,
  // now nofollow, page down), and a link found.
  static constexpr QRgb kAttentionMarkColor = 0xD01010;
  static constexpr QRgb kFoundMarkColor = 0x10A030;

  explicit CellDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // The link target under pos (viewport coordinates): a markup link's href when pos is on its
  // text, a URL cell's whole text anywhere in the cell, else empty.
  QString LinkAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                 const QPoint& pos) const;
  // The hint for a cell: its whole text, as rich text, when it does not fit; else empty. The No.
  // cell of a changed row says what changed; the link cell of a linked row says why its page is
  // not indexable and lists the page's links to your site when there are several.
  QString HintText(const QStyleOptionViewItem& option, const QModelIndex& index) const;

 private:
  // The cell's text rectangle, with the style's margins.
  QRect TextRect(const QStyleOptionViewItem& option) const;
};

}  // namespace corvenna
