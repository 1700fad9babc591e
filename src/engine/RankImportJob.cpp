/*
 * Runs ImportRanks on a worker thread and hands its progress and ending to the thread that owns
 * the object. The worker leaves both under mutex_, Post queues at most one Deliver at a time, and
 * Deliver takes what is there and emits the signals. Cancelling goes through the atomic cancel_,
 * outside the lock.
 */
#include "engine/RankImportJob.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "core/pagerank/RankImport.h"

namespace corvenna {
namespace {

// 10000000 as "10,000,000".
QString Grouped(std::uint64_t n) {
  const QString digits = QString::number(n);
  QString grouped;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: 1234567 gets one at i = 1 (six
    // left) and i = 4 (three left). The test for i > 0 keeps 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += QLatin1Char(',');
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

RankImportJob::RankImportJob(std::string source, std::string storePath, QObject* parent)
    : QObject(parent), source_(std::move(source)), storePath_(std::move(storePath)) {}

RankImportJob::~RankImportJob() {
  // Work uses this object's members, so the thread has to end before they are destroyed.
  cancel_.store(true);
  if (thread_.joinable()) thread_.join();
}

void RankImportJob::Start() {
  // Assigning over a thread that is still joinable would end the program.
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { Work(); });
}

void RankImportJob::Work() {
  RankImportOptions options;
  options.fetch.cancel = &cancel_;
  // Set a second back so that the first report passes the 100 ms limit.
  auto shown = std::chrono::steady_clock::now() - std::chrono::seconds{1};
  options.progress = [&](const RankImportProgress& p) {
    // Ten redraws a second are enough for the eye and cost the import nothing.
    const auto now = std::chrono::steady_clock::now();
    if (now - shown < std::chrono::milliseconds{100}) return;
    shown = now;
    const std::lock_guard lock(mutex_);
    progress_ = Progress{p.bytesRead, p.bytesTotal, std::min(p.lines, p.keep)};
    Post();
  };

  Ending ending;
  try {
    const RankImportSummary summary = ImportRanks(source_, storePath_, options);
    ending.imported = true;
    ending.message = QStringLiteral("Imported %1 domains from %2.")
                         .arg(Grouped(summary.store.domains),
                              QString::fromStdString(summary.release.sourceName));
  } catch (const std::exception& error) {
    ending.message =
        QStringLiteral("Cannot import %1: %2; the PageRank data imported before is kept")
            .arg(QString::fromStdString(source_), QString::fromUtf8(error.what()));
  }
  const std::lock_guard lock(mutex_);
  ending_ = std::move(ending);
  Post();
}

void RankImportJob::Post() {
  // Called under the lock; one call on its way takes everything left so far.
  if (posted_) return;
  posted_ = true;
  QMetaObject::invokeMethod(this, &RankImportJob::Deliver, Qt::QueuedConnection);
}

void RankImportJob::Deliver() {
  std::optional<Progress> progress;
  std::optional<Ending> ending;
  {
    // Both values are taken and posted_ is cleared under one lock, so whatever the worker leaves
    // later queues a new call. The signals go out after the lock is released.
    const std::lock_guard lock(mutex_);
    posted_ = false;
    progress.swap(progress_);
    ending.swap(ending_);
  }
  if (progress) emit progressed(progress->bytesRead, progress->bytesTotal, progress->domains);
  if (!ending) return;
  // The ending is the last thing Work leaves, so this wait is short; holding mutex_ here could
  // block both threads.
  if (thread_.joinable()) thread_.join();
  emit finished(ending->imported, !ending->imported && cancel_.load(), ending->message);
}

}  // namespace corvenna
