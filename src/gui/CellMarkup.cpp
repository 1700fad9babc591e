#include "gui/CellMarkup.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRegularExpression>
#include <QTextOption>
#include <QVariant>

#include "core/formats/CellText.h"
#include "engine/ByteText.h"

namespace corvenna {

bool IsMarkup(const QString& shown) {
  return HasMarkupTag(ToBytes(shown));
}

bool HoldsUrl(const QString& shown) {
  return shown.contains(QLatin1String("://")) || shown.contains(QLatin1String("mailto:"));
}

bool IsUrlCell(const QString& shown) {
  return !IsMarkup(shown) && HoldsUrl(shown);
}

bool IsOpenableTarget(const QString& target) {
  const QString text = target.trimmed();
  const qsizetype colon = text.indexOf(u':');
  if (colon <= 0) return false;
  const QString scheme = text.left(colon).toLower();
  if (scheme == QLatin1String("mailto")) return text.size() > colon + 1;
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
      scheme != QLatin1String("ftp"))
    return false;
  // A host must follow: "http:foo" is not a web address.
  return text.mid(colon, 3) == QLatin1String("://") && text.size() > colon + 3;
}

CellDocument::CellDocument(const QString& markup, const QFont& font, const QColor& linkColor) {
  setUndoRedoEnabled(false);
  setDocumentMargin(0);
  setDefaultFont(font);
  QTextOption option = defaultTextOption();
  option.setWrapMode(QTextOption::NoWrap);
  setDefaultTextOption(option);
  setDefaultStyleSheet(
      QStringLiteral("a { color: %1; text-decoration: underline; }").arg(linkColor.name()));
  setHtml(markup);
}

QVariant CellDocument::loadResource(int type, const QUrl&) {
  // Qt's image handler reads a picture's file itself when the document gives it none, so every
  // picture is answered with a blank one of its own: nothing named by a cell is ever opened (a
  // FIFO would freeze the window).
  if (type == QTextDocument::ImageResource) {
    static const QImage blank = [] {
      QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      return image;
    }();
    return blank;
  }
  return QString();
}

QString MarkupHintHtml(const QString& markup) {
  const CellDocument document(markup, QFont(), QColor::fromRgb(0x0000FF));
  QString html = document.toHtml();
  static const QRegularExpression images(QStringLiteral("<img\\b[^>]*>"),
                                         QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression urls(QStringLiteral("url\\([^)]*\\)"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression backgrounds(QStringLiteral("\\sbackground=\"[^\"]*\""),
                                              QRegularExpression::CaseInsensitiveOption);
  html.remove(images);
  html.replace(urls, QStringLiteral("none"));
  html.remove(backgrounds);
  return html;
}

QString MarkupPlainText(const QString& markup) {
  CellDocument document(markup, QFont(), Qt::blue);
  return document.toPlainText();
}

}  // namespace corvenna
