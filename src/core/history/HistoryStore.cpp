#include "core/history/HistoryStore.h"

#include <sqlite3.h>

#include <cstring>
#include <optional>
#include <thread>

namespace corvenna {
namespace {

HistoryError::Kind KindOf(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return HistoryError::Kind::Held;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return HistoryError::Kind::Damaged;
    default:
      return HistoryError::Kind::Unusable;
  }
}

[[noreturn]] void Fail(sqlite3* db, int code) {
  std::string what = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  // "disk I/O error" says little: the system's reason ("No space left on device") says more.
  if (const int error = db != nullptr ? sqlite3_system_errno(db) : 0;
      error != 0 && KindOf(code) == HistoryError::Kind::Unusable)
    what += std::string(": ") + std::strerror(error);
  throw HistoryError(KindOf(code), what);
}

// One prepared statement, finalized when it goes.
class Statement final {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (const int code = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); code != SQLITE_OK)
      Fail(db, code);
  }
  // A statement asked once a row is prepared once and kept in `kept`; when this use of it ends it
  // is only reset, which also ends its read of the store.
  Statement(sqlite3* db, sqlite3_stmt*& kept, const char* sql) : db_(db), kept_(true) {
    if (kept == nullptr) {
      if (const int code = sqlite3_prepare_v2(db, sql, -1, &kept, nullptr); code != SQLITE_OK)
        Fail(db, code);
    }
    statement_ = kept;
  }
  ~Statement() {
    if (kept_)
      sqlite3_reset(statement_);
    else
      sqlite3_finalize(statement_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::string& text) {
    Check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& Bind(int index, long long number) {
    Check(sqlite3_bind_int64(statement_, index, number));
    return *this;
  }
  // Unknown is NULL.
  Statement& Bind(int index, std::optional<bool> flag) {
    Check(flag ? sqlite3_bind_int64(statement_, index, *flag ? 1 : 0)
               : sqlite3_bind_null(statement_, index));
    return *this;
  }
  // True while there is a row to read.
  bool Step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    Fail(db_, code);
  }
  void Run() {
    while (Step()) {
    }
    sqlite3_reset(statement_);
  }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text == nullptr
               ? std::string()
               : std::string(text,
                             static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
  }
  long long Number(int column) const { return sqlite3_column_int64(statement_, column); }
  std::optional<bool> Flag(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    return Number(column) != 0;
  }

 private:
  void Check(int code) {
    if (code != SQLITE_OK) Fail(db_, code);
  }

  sqlite3* db_;
  bool kept_ = false;
  sqlite3_stmt* statement_ = nullptr;
};

void Execute(sqlite3* db, const char* sql) {
  if (const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr); code != SQLITE_OK)
    Fail(db, code);
}

// A write transaction, rolled back unless committed. IMMEDIATE takes the write lock at once, so a
// busy store makes it wait here, with nothing half done.
class WriteTransaction final {
 public:
  explicit WriteTransaction(sqlite3* db) : db_(db) { Execute(db, "BEGIN IMMEDIATE"); }
  ~WriteTransaction() {
    if (!committed_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  void Commit() {
    Execute(db_, "COMMIT");
    committed_ = true;
  }

 private:
  sqlite3* db_;
  bool committed_ = false;
};

constexpr const char* kSchema = R"(
CREATE TABLE runs(
  id INTEGER PRIMARY KEY,
  started TEXT NOT NULL,
  finished TEXT,
  source TEXT NOT NULL);
CREATE TABLE run_counts(
  run_id INTEGER NOT NULL REFERENCES runs(id),
  target TEXT NOT NULL,
  linked INTEGER NOT NULL,
  link_missing INTEGER NOT NULL,
  page_down INTEGER NOT NULL,
  not_checked INTEGER NOT NULL,
  found INTEGER NOT NULL,
  lost INTEGER NOT NULL,
  PRIMARY KEY(run_id, target)) WITHOUT ROWID;
CREATE TABLE links(
  id INTEGER PRIMARY KEY,
  target TEXT NOT NULL,
  backlink_url TEXT NOT NULL,
  page_read INTEGER NOT NULL,
  pagerank TEXT NOT NULL,
  anchor TEXT NOT NULL,
  backlink TEXT NOT NULL,
  do_follow TEXT NOT NULL,
  indexable INTEGER,
  outcome TEXT NOT NULL,
  first_seen TEXT NOT NULL,
  last_seen TEXT NOT NULL,
  last_checked TEXT NOT NULL,
  lost_at TEXT NOT NULL,
  lost_why TEXT NOT NULL,
  UNIQUE(target, backlink_url));
CREATE TABLE events(
  id INTEGER PRIMARY KEY,
  link_id INTEGER NOT NULL REFERENCES links(id),
  run_id INTEGER NOT NULL REFERENCES runs(id),
  at TEXT NOT NULL,
  kind TEXT NOT NULL,
  detail TEXT NOT NULL);
CREATE INDEX events_of_link ON events(link_id);
)";

// The first column of the first row of a query that gives one number. The statement is gone
// when this returns, so it holds no read transaction open.
long long Number(sqlite3* db, const char* sql) {
  Statement query(db, sql);
  return query.Step() ? query.Number(0) : 0;
}

}  // namespace

std::unique_ptr<HistoryStore> HistoryStore::Open(const std::string& path,
                                                 std::chrono::milliseconds busyWait) {
  return OpenFor(Use::Write, path, busyWait);
}

std::unique_ptr<HistoryStore> HistoryStore::OpenToRead(const std::string& path,
                                                       std::chrono::milliseconds busyWait) {
  return OpenFor(Use::Read, path, busyWait);
}

std::unique_ptr<HistoryStore> HistoryStore::OpenFor(Use use, const std::string& path,
                                                    std::chrono::milliseconds busyWait) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(
      path.c_str(), &db,
      use == Use::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE,
      nullptr);
  std::unique_ptr<HistoryStore> store(new HistoryStore(db));
  if (code != SQLITE_OK) Fail(db, code);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(busyWait.count()));
  // Some of the first steps on a store another run is making or opening at the same moment (the
  // switch to WAL, the recovery of its log) give "busy" at once instead of waiting: they are
  // tried again until the wait is over.
  const auto giveUp = std::chrono::steady_clock::now() + busyWait;
  for (;;) {
    try {
      store->Prepare(use);
      return store;
    } catch (const HistoryError& error) {
      if (error.kind() != HistoryError::Kind::Held || std::chrono::steady_clock::now() >= giveUp)
        throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

HistoryStore::~HistoryStore() {
  sqlite3_finalize(find_);
  sqlite3_close_v2(db_);
}

void HistoryStore::Prepare(Use use) {
  const long long found = Number(db_, "PRAGMA user_version");
  if (found > kSchemaVersion)
    throw HistoryError(
        HistoryError::Kind::Damaged,
        "it was written by a newer version of the program (schema " + std::to_string(found) + ")");
  // A reader takes the store as it is: its damage, if any, shows as an error where it is met,
  // and the next run that writes keeps it aside.
  if (use == Use::Read) {
    if (found != kSchemaVersion)
      throw HistoryError(HistoryError::Kind::Damaged, "it holds no link history");
    return;
  }
  if (found == 0) {
    // Read in one transaction: another run may make the tables between two separate reads, and
    // its store would then look like a database of another kind.
    Execute(db_, "BEGIN");
    long long version = 0;
    long long objects = 0;
    try {
      version = Number(db_, "PRAGMA user_version");
      objects = Number(db_, "SELECT count(*) FROM sqlite_schema");
    } catch (const HistoryError&) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    Execute(db_, "COMMIT");
    if (version == 0 && objects != 0)
      throw HistoryError(HistoryError::Kind::Damaged, "it is a database of another kind");
  }
  // A store cut short or overwritten in part reads as one until its damaged pages are reached:
  // they are looked for before the run trusts it.
  {
    Statement check(db_, "PRAGMA quick_check");
    while (check.Step())
      if (const std::string line = check.Text(0); line != "ok")
        throw HistoryError(HistoryError::Kind::Damaged, "it is damaged (" + line + ")");
  }
  Execute(db_, "PRAGMA journal_mode=WAL");
  // A commit in WAL mode is kept after a crash of the program; only a power cut may lose the
  // last ones, which the next run checks again.
  Execute(db_, "PRAGMA synchronous=NORMAL");
  if (found == 0) {
    WriteTransaction transaction(db_);
    // Another run may have made the tables while this one waited.
    if (Number(db_, "PRAGMA user_version") == 0) {
      Execute(db_, kSchema);
      Execute(db_, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    }
    transaction.Commit();
  }
}

namespace {

// The link's row, through the statement kept in `kept`.
std::optional<LinkRecord> FindIn(sqlite3* db, sqlite3_stmt*& kept, const std::string& target,
                                 const std::string& backlinkUrl) {
  Statement find(db, kept,
                 "SELECT page_read, pagerank, anchor, backlink, do_follow, outcome, first_seen, "
                 "last_seen, last_checked, lost_at, lost_why, indexable FROM links "
                 "WHERE target = ?1 AND backlink_url = ?2");
  find.Bind(1, target).Bind(2, backlinkUrl);
  if (!find.Step()) return std::nullopt;
  LinkRecord record;
  record.target = target;
  record.backlinkUrl = backlinkUrl;
  record.read = find.Number(0) != 0;
  record.pageRank = find.Text(1);
  record.anchor = find.Text(2);
  record.backlink = find.Text(3);
  record.doFollow = find.Text(4);
  record.outcome = find.Text(5);
  record.firstSeen = find.Text(6);
  record.lastSeen = find.Text(7);
  record.lastChecked = find.Text(8);
  record.lostAt = find.Text(9);
  record.lostWhy = find.Text(10);
  record.indexable = find.Flag(11);
  return record;
}

}  // namespace

void HistoryStore::EndRead() {
  if (findsInRead_ == 0) return;
  findsInRead_ = 0;
  Execute(db_, "COMMIT");
}

std::optional<LinkRecord> HistoryStore::Find(const std::string& target,
                                             const std::string& backlinkUrl) {
  if (findsInRead_ == 0) Execute(db_, "BEGIN");
  std::optional<LinkRecord> record = FindIn(db_, find_, target, backlinkUrl);
  if (++findsInRead_ == kFindsPerRead) EndRead();
  return record;
}

long long HistoryStore::BeginRun(const std::string& at, const std::string& source) {
  EndRead();
  WriteTransaction transaction(db_);
  Statement insert(db_, "INSERT INTO runs(started, source) VALUES(?1, ?2)");
  insert.Bind(1, at).Bind(2, source).Run();
  const long long id = sqlite3_last_insert_rowid(db_);
  transaction.Commit();
  return id;
}

void HistoryStore::Write(long long run, const std::vector<LinkUpdate>& updates) {
  if (updates.empty()) return;
  EndRead();
  WriteTransaction transaction(db_);
  Statement upsert(
      db_,
      "INSERT INTO links(target, backlink_url, page_read, pagerank, anchor, backlink, do_follow, "
      "outcome, first_seen, last_seen, last_checked, lost_at, lost_why, indexable) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
      "ON CONFLICT(target, backlink_url) DO UPDATE SET page_read = ?3, pagerank = ?4, "
      "anchor = ?5, backlink = ?6, do_follow = ?7, outcome = ?8, first_seen = ?9, "
      "last_seen = ?10, last_checked = ?11, lost_at = ?12, lost_why = ?13, indexable = ?14 "
      "RETURNING id");
  Statement event(db_,
                  "INSERT INTO events(link_id, run_id, at, kind, detail) "
                  "VALUES(?1, ?2, ?3, ?4, ?5)");
  for (const LinkUpdate& update : updates) {
    const LinkRecord& r = update.record;
    upsert.Bind(1, r.target).Bind(2, r.backlinkUrl).Bind(3, r.read ? 1LL : 0LL);
    upsert.Bind(4, r.pageRank).Bind(5, r.anchor).Bind(6, r.backlink).Bind(7, r.doFollow);
    upsert.Bind(8, r.outcome).Bind(9, r.firstSeen).Bind(10, r.lastSeen);
    upsert.Bind(11, r.lastChecked).Bind(12, r.lostAt).Bind(13, r.lostWhy).Bind(14, r.indexable);
    upsert.Step();
    const long long link = upsert.Number(0);
    upsert.Run();
    for (const LinkEvent& e : update.events)
      event.Bind(1, link)
          .Bind(2, run)
          .Bind(3, r.lastChecked)
          .Bind(4, e.kind)
          .Bind(5, e.detail)
          .Run();
  }
  transaction.Commit();
}

void HistoryStore::FinishRun(long long run, const std::string& at,
                             const std::vector<RunCounts>& counts) {
  EndRead();
  WriteTransaction transaction(db_);
  Statement finish(db_, "UPDATE runs SET finished = ?2 WHERE id = ?1");
  finish.Bind(1, run).Bind(2, at).Run();
  Statement insert(db_,
                   "INSERT OR REPLACE INTO run_counts(run_id, target, linked, link_missing, "
                   "page_down, not_checked, found, lost) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  for (const RunCounts& c : counts)
    insert.Bind(1, run)
        .Bind(2, c.target)
        .Bind(3, c.linked)
        .Bind(4, c.linkMissing)
        .Bind(5, c.pageDown)
        .Bind(6, c.notChecked)
        .Bind(7, c.found)
        .Bind(8, c.lost)
        .Run();
  transaction.Commit();
}

std::vector<RunSummary> HistoryStore::Runs(const std::string& target) {
  Statement runs(db_,
                 "SELECT r.id, r.started, coalesce(r.finished, ''), r.source, "
                 "sum(c.linked), sum(c.link_missing), sum(c.page_down), sum(c.not_checked), "
                 "sum(c.found), sum(c.lost) FROM runs r LEFT JOIN run_counts c ON c.run_id = r.id "
                 "WHERE ?1 = '' OR c.target IN (?1, ?1 || '/') GROUP BY r.id ORDER BY r.id");
  runs.Bind(1, target);
  std::vector<RunSummary> summaries;
  while (runs.Step()) {
    RunSummary s;
    s.id = runs.Number(0);
    s.started = runs.Text(1);
    s.finished = runs.Text(2);
    s.source = runs.Text(3);
    s.counts.target = target;
    s.counts.linked = static_cast<int>(runs.Number(4));
    s.counts.linkMissing = static_cast<int>(runs.Number(5));
    s.counts.pageDown = static_cast<int>(runs.Number(6));
    s.counts.notChecked = static_cast<int>(runs.Number(7));
    s.counts.found = static_cast<int>(runs.Number(8));
    s.counts.lost = static_cast<int>(runs.Number(9));
    summaries.push_back(std::move(s));
  }
  return summaries;
}

std::vector<HistoryEvent> HistoryStore::LatestEvents(const std::string& target, int limit) {
  Statement events(db_,
                   "SELECT * FROM (SELECT e.id, e.run_id, e.at, e.kind, e.detail, l.target, "
                   "l.backlink_url FROM events e JOIN links l ON l.id = e.link_id "
                   "WHERE ?1 = '' OR l.target IN (?1, ?1 || '/') ORDER BY e.id DESC LIMIT ?2) "
                   "ORDER BY id");
  events.Bind(1, target).Bind(2, static_cast<long long>(limit));
  std::vector<HistoryEvent> found;
  while (events.Step())
    found.push_back({events.Number(1), events.Text(2), events.Text(3), events.Text(4),
                     events.Text(5), events.Text(6)});
  return found;
}

}  // namespace corvenna
