#pragma once

#include <QList>
#include <QStringList>
#include <optional>

#include "gui/Chime.h"
#include "gui/LinkOpener.h"
#include "gui/WindowDialogs.h"
#include "support/FakePrompts.h"

namespace corvenna::test {

class FakeLinks final : public LinkOpener {
 public:
  QStringList opened;
  void Open(const QString& target) override { opened << target; }
};

class FakeChime final : public ChimePlayer {
 public:
  int plays = 0;
  void Play() override { ++plays; }
};

// Answers the window's own dialogs from what the test set and records what they were shown.
class FakeDialogs final : public WindowDialogs {
 public:
  QStringList offeredSources;  // what each import dialog offered
  QStringList ranksSources;    // its answers; an empty queue cancels
  QList<RunPreferences> shownPreferences;
  std::optional<RunPreferences> preferencesAnswer;  // none cancels Settings…

  QString AskRanksSource(const QString& offered) override {
    offeredSources << offered;
    return ranksSources.isEmpty() ? QString() : ranksSources.takeFirst();
  }
  bool EditRunPreferences(RunPreferences& preferences) override {
    shownPreferences << preferences;
    if (!preferencesAnswer) return false;
    preferences = *preferencesAnswer;
    return true;
  }
};

}  // namespace corvenna::test
