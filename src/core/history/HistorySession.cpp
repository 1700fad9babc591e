/*
 * Keeps a run's link history in an SQLite store: it opens the store, merges each check into its
 * link's record, and writes the records in batches. BeginRun gives the run number that Flush and
 * FinishRun write under, so it comes before Record. Checked rows wait in pending_, and lookups go
 * through Known, which prefers a waiting record to the stored one. A HistoryError caught during
 * the run ends in GiveUp, so the run goes on without a history. Nothing here takes a lock, so
 * calls must come from one thread at a time.
 */
#include "core/history/HistorySession.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "core/pagerank/RankStoreLocation.h"
#include "core/text/TextHelpers.h"
#include "core/text/UtcTime.h"

namespace corvenna {
namespace {

// Renames the store, and the write-ahead log and index beside it, to a name no file has yet, so
// that a new store begins without the old log being played into it. Gives the new name, or empty
// when it could not be renamed.
std::string MoveAside(const std::string& path) {
  std::error_code error;
  std::string aside = path + ".damaged-" + UtcNowCompact();
  // symlink_status does not follow links, so a dangling link also counts as a taken name. The
  // second try ends in "-2", the third in "-3".
  for (int n = 2; std::filesystem::symlink_status(aside, error).type() !=
                  std::filesystem::file_type::not_found;
       ++n)
    aside = path + ".damaged-" + UtcNowCompact() + "-" + std::to_string(n);
  if (std::rename(path.c_str(), aside.c_str()) != 0) return {};
  // SQLite finds a log by the database's name plus the suffix, so the suffix goes after the new
  // name and the set stays together.
  for (const char* side : {"-wal", "-shm"}) {
    const std::string from = path + side;
    if (std::filesystem::symlink_status(from, error).type() !=
        std::filesystem::file_type::not_found)
      std::rename(from.c_str(), (aside + side).c_str());
  }
  return aside;
}

// False for a missing path too, which lets Open go on and create the store there.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string HistoryStorePath() {
  const std::string folder = DataFolder();
  return folder.empty() ? std::string() : folder + "/history.sqlite";
}

// A null result with `problem` untouched means there is no regular file at the path; `problem` is
// set only when a file is there but opening it failed.
std::shared_ptr<HistoryStore> OpenHistoryToRead(const std::string& path, std::string& problem) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  try {
    return HistoryStore::OpenToRead(path, kReadWait);
  } catch (const HistoryError& error) {
    problem = error.what();
    return nullptr;
  }
}

// The returned function shares ownership of the store and so keeps it open. It gives empty dates
// for a link the store does not know, and nullopt when the read failed. Without a store the
// function itself is empty, so test it before calling.
LinkDatesOf DatesIn(std::shared_ptr<HistoryStore> store) {
  if (!store) return {};
  return [store](const RowCells& row) -> std::optional<LinkDates> {
    const LinkRecord key = NewLinkRecord(row);
    try {
      const std::optional<LinkRecord> record = store->Find(key.target, key.backlinkUrl);
      if (!record) return LinkDates{};
      return LinkDates{record->firstSeen, record->lastSeen, record->lostAt, record->lostWhy};
    } catch (const HistoryError&) {
      return std::nullopt;
    }
  };
}

HistorySession::HistorySession(std::string path, std::chrono::milliseconds busyWait, Warn warn)
    : path_(std::move(path)), busyWait_(busyWait), warn_(std::move(warn)) {
  Open();
}

// Writes rows still waiting when FinishRun was not reached. The error is caught because an
// exception leaving a destructor would end the program.
HistorySession::~HistorySession() {
  if (!InUse()) return;
  try {
    Flush();
  } catch (const HistoryError& error) {
    GiveUp(error, "written");
  }
}

void HistorySession::Open() {
  const std::string quoted = "\"" + path_ + "\"";
  if (path_.empty()) {
    warn_("no data folder is known (HOME is not set), so this run keeps no link history");
    return;
  }
  std::error_code made;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), made);
  const auto unusable = [&](const std::string& why) {
    warn_("the link history " + quoted + " cannot be used (" + why +
          "), so this run goes on without it");
  };
  if (made) return unusable(made.message());
  std::string damage;
  if (IsFolder(path_)) damage = "a folder is in its place";
  if (damage.empty()) {
    try {
      store_ = HistoryStore::Open(path_, busyWait_);
      return;
    } catch (const HistoryError& error) {
      // Held and Unusable return before MoveAside: only a store judged damaged, or a folder in its
      // place, may be renamed, never one another process is using.
      if (error.kind() == HistoryError::Kind::Held) {
        warn_("the link history " + quoted +
              " is held by another process, so this run goes on "
              "without it");
        return;
      }
      if (error.kind() == HistoryError::Kind::Unusable) return unusable(error.what());
      damage = error.what();
    }
  }
  const std::string aside = MoveAside(path_);
  if (aside.empty())
    return unusable(damage + "; it cannot be moved aside: " + std::strerror(errno));
  try {
    store_ = HistoryStore::Open(path_, busyWait_);
    warn_("the link history " + quoted + " cannot be read (" + damage + "); it is kept as \"" +
          aside + "\" and a new one begins with this run");
  } catch (const HistoryError& error) {
    unusable(damage + "; it is kept as \"" + aside +
             "\" and a new one cannot be made: " + error.what());
  }
}

// pendingIndex_ holds positions in pending_, so the two are always emptied together.
void HistorySession::GiveUp(const HistoryError& error, const char* doing) {
  store_.reset();
  pending_.clear();
  pendingIndex_.clear();
  if (error.kind() == HistoryError::Kind::Held)
    return warn_("the link history \"" + path_ +
                 "\" is held by another process, so the rest of this run goes without it");
  warn_("the link history \"" + path_ + "\" could not be " + doing + " (" + error.what() +
        "), so the rest of this run goes without it");
}

// Lets HistoryError through; each caller catches it and gives up.
std::optional<LinkRecord> HistorySession::Known(const std::string& target,
                                                const std::string& backlinkUrl) {
  if (const auto waiting = pendingIndex_.find({target, backlinkUrl});
      waiting != pendingIndex_.end())
    return pending_[waiting->second].record;
  return store_->Find(target, backlinkUrl);
}

// Call it before Record for the same row: afterwards Known finds the record with the new check
// already merged in.
std::optional<RowCells> HistorySession::PreviousOf(const RowCells& row) {
  if (!InUse()) return std::nullopt;
  const LinkRecord key = NewLinkRecord(row);
  try {
    if (const std::optional<LinkRecord> record = Known(key.target, key.backlinkUrl))
      return CellsFromHistory(*record, row);
  } catch (const HistoryError& error) {
    GiveUp(error, "read");
  }
  return std::nullopt;
}

void HistorySession::BeginRun(const std::string& source) {
  if (!InUse()) return;
  try {
    run_ = store_->BeginRun(UtcNow(), source);
    lastFlush_ = std::chrono::steady_clock::now();
  } catch (const HistoryError& error) {
    GiveUp(error, "written");
  }
}

void HistorySession::Record(const RowCells& after, Outcome outcome, const std::string& checkedAt) {
  if (!InUse() || outcome == Outcome::NotChecked) return;
  LinkRecord fresh = NewLinkRecord(after);
  // The key is copied out first, as `fresh` is moved from two lines on.
  const Key key{fresh.target, fresh.backlinkUrl};
  try {
    LinkRecord record = Known(key.first, key.second).value_or(std::move(fresh));
    std::vector<LinkEvent> events =
        ApplyCheck(record, after, outcome, checkedAt.empty() ? UtcNow() : checkedAt);
    auto& [found, lost] = foundLost_[key.first];
    for (const LinkEvent& event : events) {
      found += event.kind == "found";
      lost += event.kind == "lost";
    }
    // A link checked twice within a batch keeps one entry: the newer record replaces the older,
    // which it was built on, and the events of both checks stay in order.
    if (const auto waiting = pendingIndex_.find(key); waiting != pendingIndex_.end()) {
      HistoryStore::LinkUpdate& update = pending_[waiting->second];
      update.record = std::move(record);
      update.events.insert(update.events.end(), events.begin(), events.end());
    } else {
      // The size before the push is the new entry's position: with three waiting, it is 3.
      // Swapping the two lines would index one too far.
      pendingIndex_.emplace(key, pending_.size());
      pending_.push_back({std::move(record), std::move(events)});
    }
    // A batch that waited its time is written by FlushDue.
    if (pending_.size() >= kBatchRows) Flush();
  } catch (const HistoryError& error) {
    GiveUp(error, "written");
  }
}

void HistorySession::FlushDue() {
  if (!InUse() || pending_.empty() || std::chrono::steady_clock::now() - lastFlush_ < kBatchWait)
    return;
  try {
    Flush();
  } catch (const HistoryError& error) {
    GiveUp(error, "written");
  }
}

void HistorySession::Flush() {
  // If Write throws, the lines below are skipped and the caller's GiveUp drops the batch.
  store_->Write(run_, pending_);
  pending_.clear();
  pendingIndex_.clear();
  lastFlush_ = std::chrono::steady_clock::now();
}

// Outcome counts come from `rows`, unchecked ones included, while found and lost come from the
// events Record counted.
void HistorySession::FinishRun(const std::vector<std::pair<RowCells, Outcome>>& rows) {
  if (!InUse()) return;
  std::map<std::string, RunCounts> counts;
  for (const auto& [cells, outcome] : rows) {
    const std::string target = WithoutUserInfo(cells.Target());
    RunCounts& c = counts[target];
    c.target = target;
    switch (outcome) {
      case Outcome::Linked:
        ++c.linked;
        break;
      case Outcome::LinkMissing:
        ++c.linkMissing;
        break;
      case Outcome::NotChecked:
        ++c.notChecked;
        break;
      default:
        ++c.pageDown;
    }
  }
  std::vector<RunCounts> list;
  for (auto& [target, c] : counts) {
    // A target with no recorded check gets a new entry here, with both counts zero.
    std::tie(c.found, c.lost) = foundLost_[target];
    list.push_back(c);
  }
  try {
    // The last batch goes in before the run is closed with its totals.
    Flush();
    store_->FinishRun(run_, UtcNow(), list);
  } catch (const HistoryError& error) {
    GiveUp(error, "written");
  }
}

// Empty dates mean the link has no record; nullopt means no history could be read.
std::optional<LinkDates> HistorySession::DatesOf(const RowCells& row) {
  if (!InUse()) return std::nullopt;
  const LinkRecord key = NewLinkRecord(row);
  try {
    // Read back from the store rather than kept since the check: a million rows' records would
    // take more memory than the run itself.
    const std::optional<LinkRecord> record = Known(key.target, key.backlinkUrl);
    if (!record) return LinkDates{};
    return LinkDates{record->firstSeen, record->lastSeen, record->lostAt, record->lostWhy};
  } catch (const HistoryError& error) {
    GiveUp(error, "read");
    return std::nullopt;
  }
}

}  // namespace corvenna
