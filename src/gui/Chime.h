#pragma once

#include <QString>
#include <memory>

class QSoundEffect;

namespace corvenna {

// Plays the end-of-run sound; tests put a counter in its place.
class ChimePlayer {
 public:
  virtual ~ChimePlayer() = default;
  // Starts playing and returns at once; any failure is silent.
  virtual void Play() = 0;
};

// The embedded chime, written at start-up to a file that the sound system can open.
class Chime final : public ChimePlayer {
 public:
  Chime();
  ~Chime() override;

  // Writes the chime as "chimes.wav" into the per-user runtime directory (the temporary directory
  // when there is none) through a temporary file renamed into place, so that a link planted under
  // that name is replaced, never followed. Returns an empty string, or the error to show.
  QString WriteFile();
  const QString& FilePath() const { return path_; }
  void Play() override;

  // The folder the chime goes to.
  static QString Directory();

 private:
  QString path_;
  std::unique_ptr<QSoundEffect> effect_;
};

}  // namespace corvenna
