#pragma once

#include <QAbstractItemView>
#include <QColor>
#include <QImage>
#include <QModelIndex>
#include <QRect>
#include <cstdlib>

namespace corvenna::test {

// How many pixels of a cell, as the view draws it, are near a colour: the marks and notes are
// told by their colour, whatever the style draws around them.
inline int PixelsOf(QAbstractItemView& view, const QModelIndex& index, QRgb colour) {
  const QImage image = view.viewport()->grab().toImage();
  const QRect rect = view.visualRect(index);
  const QColor wanted = QColor::fromRgb(colour);
  int count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor c = image.pixelColor(x * image.width() / view.viewport()->width(),
                                        y * image.height() / view.viewport()->height());
      if (std::abs(c.red() - wanted.red()) < 24 && std::abs(c.green() - wanted.green()) < 24 &&
          std::abs(c.blue() - wanted.blue()) < 24)
        ++count;
    }
  }
  return count;
}

}  // namespace corvenna::test
