#pragma once

#include <QStringList>

#include "gui/Chime.h"
#include "gui/LinkOpener.h"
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

}  // namespace corvenna::test
