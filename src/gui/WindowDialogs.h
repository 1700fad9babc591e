#pragma once

#include <QString>

#include "engine/RunPreferences.h"

namespace corvenna {

// The window's own dialogs, beside the message boxes and file dialogs of UserPrompts; tests answer
// them without a modal loop.
class WindowDialogs {
 public:
  virtual ~WindowDialogs() = default;

  // Asks for a domain-ranks file or address, with `offered` in the field; empty when cancelled.
  virtual QString AskRanksSource(const QString& offered) = 0;
  // Shows the run settings for editing; false when cancelled, the preferences then unchanged.
  virtual bool EditRunPreferences(RunPreferences& preferences) = 0;
};

}  // namespace corvenna
