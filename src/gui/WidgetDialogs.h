#pragma once

#include "gui/WindowDialogs.h"

class QWidget;

namespace corvenna {

// The program's Import PageRank Data… and Settings… dialogs.
class WidgetDialogs final : public WindowDialogs {
 public:
  explicit WidgetDialogs(QWidget* parent) : parent_(parent) {}

  QString AskRanksSource(const QString& offered) override;
  bool EditRunPreferences(RunPreferences& preferences) override;

 private:
  QWidget* parent_;
};

}  // namespace corvenna
