#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/history/LinkHistory.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvenna {

// Why the link history could not be used.
class HistoryError final : public std::runtime_error {
 public:
  enum class Kind {
    Held,      // another process holds it longer than the wait allows
    Damaged,   // the file is no history this program can read: cut short, overwritten, newer
    Unusable,  // it cannot be opened or written: permissions, a full disk
  };
  HistoryError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A run's outcome counts for one target.
struct RunCounts {
  std::string target;
  int linked = 0;
  int linkMissing = 0;
  int pageDown = 0;  // the page could not be read
  int notChecked = 0;
  int found = 0;
  int lost = 0;
};

// A run as the history keeps it, with its counts for one target or for all of them.
struct RunSummary {
  long long id = 0;
  std::string started;
  std::string finished;  // empty for a run that never finished
  std::string source;
  RunCounts counts;
};

// An event with the link and the run it happened in.
struct HistoryEvent {
  long long run = 0;
  std::string at;
  std::string kind;
  std::string detail;
  std::string target;
  std::string backlinkUrl;
};

// The link history on disk: one SQLite file (WAL mode) holding a row per link, updated in place,
// a row per change of a link's state, and a row per run. It grows with links and changes, not
// with checks. Every method throws HistoryError.
class HistoryStore final {
 public:
  static constexpr int kSchemaVersion = 1;

  // Opens the store at `path`, making it when there is none; waits at most `busyWait` for another
  // process that holds it.
  static std::unique_ptr<HistoryStore> Open(const std::string& path,
                                            std::chrono::milliseconds busyWait);
  // Opens an existing store to read it, as it is: it is neither checked through, which takes long
  // on a large one, nor made nor changed.
  static std::unique_ptr<HistoryStore> OpenToRead(const std::string& path,
                                                  std::chrono::milliseconds busyWait);
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  std::optional<LinkRecord> Find(const std::string& target, const std::string& backlinkUrl);

  // A new run; gives its id.
  long long BeginRun(const std::string& at, const std::string& source);
  // One link's record after a check, and the events the check made.
  struct LinkUpdate {
    LinkRecord record;
    std::vector<LinkEvent> events;
  };
  // Writes the updates in one transaction.
  void Write(long long run, const std::vector<LinkUpdate>& updates);
  void FinishRun(long long run, const std::string& at, const std::vector<RunCounts>& counts);

  // Every run, oldest first, with its counts for `target` (or all targets when it is empty);
  // runs that did not check the target are left out. A run cut short has no counts: it is listed
  // only without a target, with zeros. A target of a site's home page matches with
  // and without its "/": "http://my.site" stands for both.
  std::vector<RunSummary> Runs(const std::string& target);
  // The last `limit` events, oldest first, of `target` or of every target.
  std::vector<HistoryEvent> LatestEvents(const std::string& target, int limit);

 private:
  explicit HistoryStore(sqlite3* db) : db_(db) {}
  enum class Use { Read, Write };
  static std::unique_ptr<HistoryStore> OpenFor(Use use, const std::string& path,
                                               std::chrono::milliseconds busyWait);
  void Prepare(Use use);
  // Ends the read that finds share; a write begins with it.
  void EndRead();

  sqlite3* db_;
  sqlite3_stmt* find_ = nullptr;  // Find's statement, asked once a row
  // Finds share one read of the store, kFindsPerRead at a time: a read of its own for each would
  // lock and unlock the file, which costs more than the lookup. The read is short, so that it
  // keeps no other process's writes from reaching the file for long.
  static constexpr int kFindsPerRead = 256;
  int findsInRead_ = 0;
};

}  // namespace corvenna
