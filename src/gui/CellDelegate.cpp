#include "gui/CellDelegate.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "core/table/ResultsTable.h"
#include "engine/ResultsModel.h"
#include "gui/CellMarkup.h"

namespace corvenna {

namespace {

QColor LinkColor(const QStyleOptionViewItem& option) {
  if (option.state & QStyle::State_Selected)
    return option.palette.color(QPalette::Active, QPalette::HighlightedText);
  return QColor::fromRgb(CellDelegate::kLinkColor);
}

// The link cell of a row whose page could not be checked: its words say why, and it is drawn in
// grey, so that it does not read as a lost link.
bool IsUncheckedLinkCell(const QModelIndex& index, QString* note = nullptr) {
  if (index.column() != ResultsTable::kLinkColumn) return false;
  const QString text = index.data(ResultsModel::OutcomeNoteRole).toString();
  if (note != nullptr) *note = text;
  return !text.isEmpty();
}

// The link cell of a linked row whose page search engines leave out: drawn in its own colour.
bool IsNotIndexableLinkCell(const QModelIndex& index) {
  return index.column() == ResultsTable::kLinkColumn &&
         index.data(ResultsModel::NotIndexableRole).toBool();
}

// "<a href=...>not found</a>" becomes "<a href=...>not found (404 page gone)</a>".
QString WithNote(const QString& markup, const QString& note) {
  const qsizetype end = markup.lastIndexOf(QLatin1String("</a>"), -1, Qt::CaseInsensitive);
  const QString words = QStringLiteral(" (%1)").arg(note.toHtmlEscaped());
  return end < 0 ? markup + words : markup.left(end) + words + markup.mid(end);
}

// A rendered cell sits at the left of its text rectangle, centred vertically like plain text.
QPoint DocumentOrigin(const QRect& textRect, const QTextDocument& document) {
  const int height = static_cast<int>(document.size().height());
  return {textRect.left(), textRect.top() + (textRect.height() - height) / 2};
}

// The mark of a row that changed since its last check, or an invalid colour.
QColor ChangeMarkColor(const QModelIndex& index) {
  if (index.column() != 0) return {};
  switch (static_cast<ResultsModel::ChangeMark>(index.data(ResultsModel::ChangeMarkRole).toInt())) {
    case ResultsModel::ChangeMark::Attention:
      return QColor::fromRgb(CellDelegate::kAttentionMarkColor);
    case ResultsModel::ChangeMark::Found:
      return QColor::fromRgb(CellDelegate::kFoundMarkColor);
    case ResultsModel::ChangeMark::None:
      break;
  }
  return {};
}

// The mark is a bar down the left edge of the No. cell, inside the margin before the number, so
// that numbers of any width keep their room.
void DrawChangeMark(QPainter* painter, const QRect& cell, const QColor& color) {
  const int inset = cell.height() > 8 ? 2 : 0;
  painter->fillRect(QRect(cell.left(), cell.top() + inset, 3, cell.height() - 2 * inset), color);
}

}  // namespace

QRect CellDelegate::TextRect(const QStyleOptionViewItem& option) const {
  const QWidget* widget = option.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  return style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
}

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const CellLook look = LookOf(opt.text);
  const QString& text = look.text;
  const bool markup = look.kind == CellLook::Markup;
  const QWidget* widget = opt.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  if (look.kind == CellLook::Plain) {
    // As the base class draws it, with the text the cell shows.
    opt.text = text;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (const QColor mark = ChangeMarkColor(index); mark.isValid())
      DrawChangeMark(painter, option.rect, mark);
    return;
  }

  // The style draws the cell's background, selection and focus; the text is ours.
  opt.text.clear();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  const QRect textRect = TextRect(opt);
  const QColor linkColor = LinkColor(opt);

  painter->save();
  painter->setClipRect(textRect.intersected(opt.rect));
  if (markup) {
    QString shown = text;
    QColor color = linkColor;
    if (QString note; IsUncheckedLinkCell(index, &note)) {
      shown = WithNote(text, note);
      if (!(opt.state & QStyle::State_Selected)) color = QColor::fromRgb(kUncheckedColor);
    } else if (IsNotIndexableLinkCell(index) && !(opt.state & QStyle::State_Selected)) {
      color = QColor::fromRgb(kNotIndexableColor);
    }
    const CellDocument document(shown, opt.font, color);
    const QPoint origin = DocumentOrigin(textRect, document);
    painter->translate(origin);
    QAbstractTextDocumentLayout::PaintContext context;
    const bool selected = opt.state & QStyle::State_Selected;
    context.palette = opt.palette;
    context.palette.setColor(
        QPalette::Text,
        opt.palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text));
    document.documentLayout()->draw(painter, context);
  } else {
    QFont font = opt.font;
    font.setUnderline(true);
    painter->setFont(font);
    painter->setPen(linkColor);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  }
  painter->restore();
}

void CellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // The editor starts from the stored text; a markup cell's from the text it shows.
  const QString stored = index.data(Qt::EditRole).toString();
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (line && IsMarkup(stored)) {
    line->setText(MarkupPlainText(stored));
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

QString CellDelegate::LinkAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                             const QPoint& pos) const {
  if (!index.isValid() || !option.rect.contains(pos)) return {};
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const CellLook look = LookOf(opt.text);
  const QString& text = look.text;
  if (look.kind == CellLook::Url) return text;
  if (look.kind != CellLook::Markup) return {};
  const QRect textRect = TextRect(opt);
  if (!textRect.contains(pos)) return {};
  const CellDocument document(text, opt.font, LinkColor(opt));
  const QPoint origin = DocumentOrigin(textRect, document);
  return document.documentLayout()->anchorAt(QPointF(pos - origin));
}

QString CellDelegate::HintText(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const CellLook look = LookOf(opt.text);
  // The style measures the text it is given: the shown one, not all of a long cell.
  opt.text = look.text;
  const QString& text = opt.text;
  const bool markup = look.kind == CellLook::Markup;
  // The link cell's notes on its page: not indexable, several links to your site.
  const QString notes = index.column() == ResultsTable::kLinkColumn
                            ? index.data(ResultsModel::LinkNotesRole).toString()
                            : QString();
  if (text.isEmpty() && notes.isEmpty() && index.data(ResultsModel::ChangeRole).isNull()) return {};
  const QRect textRect = TextRect(opt);
  QSizeF content;
  if (markup) {
    const CellDocument document(text, opt.font, LinkColor(opt));
    content = QSizeF(document.idealWidth(), document.size().height());
  } else {
    const QFontMetrics metrics(opt.font);
    content = metrics.boundingRect(QRect(), Qt::AlignLeft | Qt::AlignTop, text).size();
  }
  // A changed row says what changed in the hints of its No. and Anchor Text cells, and a row
  // whose page could not be checked says why in its link cell's hint, whether the cell's words fit
  // or not.
  // Those cells also give the link's dates from the link history, last.
  const bool rowHint = index.column() == 0 || index.column() == ResultsTable::kLinkColumn;
  const QString history =
      rowHint ? index.data(ResultsModel::HistoryHintRole).toString() : QString();
  const auto withRowNotes = [&history, &notes](QString hint) {
    for (const QString& more : {notes, history})
      if (!more.isEmpty()) hint += (hint.isEmpty() ? QString() : QStringLiteral("\n")) + more;
    return Qt::convertFromPlainText(hint, Qt::WhiteSpaceNoWrap);
  };
  const QString change = index.data(ResultsModel::ChangeDetailsRole).toString();
  if (rowHint && !change.isEmpty()) return withRowNotes(change);
  if (IsUncheckedLinkCell(index))
    return withRowNotes(index.data(ResultsModel::OutcomeDetailsRole).toString());
  if (content.width() <= textRect.width() && content.height() <= textRect.height())
    return history.isEmpty() && notes.isEmpty() ? QString() : withRowNotes({});
  // A link cell with notes gives the whole anchor text as plain text, the notes under it.
  if (markup && !notes.isEmpty()) return withRowNotes(MarkupPlainText(text));
  if (markup) return MarkupHintHtml(text);
  return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

bool CellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                             const QStyleOptionViewItem& option, const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip || !view) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const QString hint = HintText(option, index);
  if (hint.isEmpty()) {
    QToolTip::hideText();
    return true;
  }
  // The hint opens at the cell's top-left corner.
  QToolTip::showText(view->viewport()->mapToGlobal(option.rect.topLeft()), hint, view->viewport(),
                     option.rect);
  return true;
}

}  // namespace corvenna
