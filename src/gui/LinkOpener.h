#pragma once

#include <QString>
#include <QUrl>

namespace corvenna {

// Hands a clicked link to whatever opens it: the desktop's browser or mail program in the
// program, a recorder in tests.
class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // Called only with targets that passed IsOpenableTarget. The outcome is not reported.
  virtual void Open(const QString& target) = 0;
};

// What is handed to the desktop for a target: a mail link keeps only its to, cc, subject and body,
// so a cell cannot have the mail program attach a local file.
QUrl LinkToOpen(const QString& target);

class DesktopLinkOpener final : public LinkOpener {
 public:
  void Open(const QString& target) override;
};

}  // namespace corvenna
