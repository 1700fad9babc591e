#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace corvenna {

// One import of a domain-ranks file or address into the installed store, on a thread of its own
// so the window keeps answering; progress and the end arrive as signals on the owner's thread. A
// cancelled or failed import leaves the store as it was.
class RankImportJob final : public QObject {
  Q_OBJECT

 public:
  RankImportJob(std::string source, std::string storePath, QObject* parent = nullptr);
  // Cancels a running import and waits for its thread; no signal follows.
  ~RankImportJob() override;

  void Start();
  // The import stops at its next piece of input and ends with finished(false, …).
  void Cancel() { cancel_.store(true); }

 signals:
  // Compressed bytes read (of bytesTotal, 0 when unknown) and the domains kept so far.
  void progressed(quint64 bytesRead, quint64 bytesTotal, quint64 domains);
  // `message` says what was imported, or why nothing was.
  void finished(bool imported, bool cancelled, const QString& message);

 private:
  struct Progress {
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesTotal = 0;
    std::uint64_t domains = 0;
  };
  struct Ending {
    bool imported = false;
    QString message;
  };

  void Work();
  // On the owner's thread: emits what the import thread left.
  void Deliver();
  void Post();

  const std::string source_;
  const std::string storePath_;
  std::atomic<bool> cancel_{false};
  std::thread thread_;
  // Handed over under a lock of our own, which the thread sanitizer sees (Qt's queue it cannot).
  std::mutex mutex_;
  std::optional<Progress> progress_;
  std::optional<Ending> ending_;
  bool posted_ = false;
};

}  // namespace corvenna
