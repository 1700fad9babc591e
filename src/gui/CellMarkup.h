#pragma once

#include <QColor>
#include <QString>
#include <QTextDocument>

namespace corvenna {

// A "<" directly followed by "/", "B", "C", "I" or "P" (either case): the cell is drawn rendered.
bool IsMarkup(const QString& shown);
// Holds "://" or the lower-case "mailto:"; a right press on such a cell opens its editor.
bool HoldsUrl(const QString& shown);
// Not markup but holding a URL: drawn as a link and opened whole on a left press.
bool IsUrlCell(const QString& shown);
// Only web, FTP and mail targets are handed to the desktop: a project file from elsewhere may
// hold a file:// or other local target that would open or run a local file.
bool IsOpenableTarget(const QString& target);

// A rich-text document for a markup cell: never loads images or other resources named by the
// markup, since a cell's text may come from anyone's project file.
class CellDocument final : public QTextDocument {
 public:
  explicit CellDocument(const QString& markup, const QFont& font, const QColor& linkColor);

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

// A markup cell's rendering as self-contained rich text for a hint: images and other resources
// the markup names are dropped, since the hint's label would read local files for them.
QString MarkupHintHtml(const QString& markup);

// The text a markup cell shows: tags removed, entities such as "&lt;" turned into characters.
QString MarkupPlainText(const QString& markup);

// How a cell is drawn. A cell's markup is laid out only within a bound of size and nesting, which
// the program's own link cells keep well within: a cell from a hostile project beyond it shows its
// plain text, cut, so that no cell can hold up the window.
struct CellLook {
  enum Kind { Plain, Url, Markup };
  Kind kind = Plain;
  QString text;  // what is drawn: the cell's text, or its plain text cut at the bound
};
inline constexpr qsizetype kMarkupBound = 32 * 1024;  // characters of markup laid out
inline constexpr int kNestingBound = 64;              // elements open at once
inline constexpr qsizetype kShownBound = 4096;        // characters shown of a cell beyond it
CellLook LookOf(const QString& shown);

}  // namespace corvenna
