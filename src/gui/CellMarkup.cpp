#include "gui/CellMarkup.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRegularExpression>
#include <QTextOption>
#include <QVariant>
#include <algorithm>
#include <utility>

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

namespace {

// The most elements open at once, counted up to the bound: a tag opens one, an end tag closes
// one; void elements count too, which errs on the side of the plain text.
int NestingOf(const QString& markup) {
  int depth = 0;
  int deepest = 0;
  for (qsizetype i = 0; i + 1 < markup.size(); ++i) {
    if (markup[i] != u'<') continue;
    const QChar next = markup[i + 1];
    if (next == u'/') {
      depth = std::max(0, depth - 1);
    } else if (next.isLetter()) {
      deepest = std::max(deepest, ++depth);
      if (deepest > kNestingBound) break;
    }
  }
  return deepest;
}

// The start of a markup text as plain text, read without laying it out: tags dropped, the usual
// entities turned into characters, cut at kShownBound characters with an ellipsis.
QString PlainCut(const QString& markup, bool tags) {
  QString out;
  static const std::pair<QLatin1String, QChar> kEntities[] = {
      {QLatin1String("&lt;"), u'<'},
      {QLatin1String("&gt;"), u'>'},
      {QLatin1String("&amp;"), u'&'},
      {QLatin1String("&quot;"), u'"'},
      {QLatin1String("&nbsp;"), QChar(0xA0)}};
  qsizetype i = 0;
  while (i < markup.size() && out.size() < kShownBound) {
    const QChar c = markup[i];
    if (tags && c == u'<') {
      const qsizetype end = markup.indexOf(u'>', i);
      if (end < 0) break;
      i = end + 1;
      continue;
    }
    if (tags && c == u'&') {
      bool decoded = false;
      for (const auto& [name, character] : kEntities) {
        if (QStringView(markup).mid(i, name.size()) == name) {
          out += character;
          i += name.size();
          decoded = true;
          break;
        }
      }
      if (decoded) continue;
    }
    // Line breaks and other controls would make a cell of many lines.
    out += c.unicode() < 0x20 ? QChar(u' ') : c;
    ++i;
  }
  if (i < markup.size()) out += QChar(0x2026);
  return out;
}

}  // namespace

QString MarkupPlainText(const QString& markup) {
  if (markup.size() > kMarkupBound || NestingOf(markup) > kNestingBound)
    return PlainCut(markup, true);
  CellDocument document(markup, QFont(), Qt::blue);
  return document.toPlainText();
}

CellLook LookOf(const QString& shown) {
  // Only the start of a long cell is looked at: a check of the whole would cost what laying it
  // out does.
  const bool markup = IsMarkup(shown.size() > kMarkupBound ? shown.left(kMarkupBound) : shown);
  if (markup) {
    if (shown.size() <= kMarkupBound && NestingOf(shown) <= kNestingBound)
      return {CellLook::Markup, shown};
    return {CellLook::Plain, PlainCut(shown, true)};
  }
  if (shown.size() > kMarkupBound) return {CellLook::Plain, PlainCut(shown, false)};
  return {HoldsUrl(shown) ? CellLook::Url : CellLook::Plain, shown};
}

}  // namespace corvenna
