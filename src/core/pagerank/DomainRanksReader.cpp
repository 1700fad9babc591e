#include "core/pagerank/DomainRanksReader.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "core/pagerank/RankStore.h"
#include "core/pagerank/RegistrableDomain.h"

namespace corvenna {
namespace {

// Inflated text goes to the line thread in pieces of this size, at most kPieces of them under
// way, so the two threads never wait for each other while both have work.
constexpr std::size_t kPieceBytes = 256u << 10;
constexpr std::size_t kPieces = 4;
// A real line is under a hundred bytes; a much longer one means the file is not what it claims.
constexpr std::size_t kMaxLineBytes = 1u << 20;
constexpr std::size_t kMaxColumns = 64;

// The bytes ByteMasks marks.
constexpr std::size_t kLineBreak = 0;
constexpr std::size_t kTab = 1;

constexpr std::string_view kPositionColumn = "#harmonicc_pos";
constexpr std::string_view kHostColumn = "#host_rev";

std::string Shown(std::string_view text) {
  constexpr std::size_t kShown = 80;
  std::string shown;
  for (const char c : text.substr(0, kShown)) {
    shown += static_cast<unsigned char>(c) < 32 ? ' ' : c;
  }
  return "\"" + shown + (text.size() > kShown ? "...\"" : "\"");
}

// A plain ASCII host name's bytes, lower-cased; 0 for every other byte.
constexpr std::array<char, 256> kHostBytes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      table[static_cast<std::size_t>(c)] = static_cast<char>(c);
    } else if (c >= 'A' && c <= 'Z') {
      table[static_cast<std::size_t>(c)] = static_cast<char>(c - 'A' + 'a');
    }
  }
  return table;
}();

// The labels of a reversed name in reading order, lower-cased: com.Example.www becomes
// www.example.com. False when a byte is not one a plain ASCII host name has; `out` then holds the
// labels in reading order as they are.
bool Unreverse(std::string_view reversed, std::string& out) {
  out.resize(reversed.size());
  char* to = out.data();
  bool plain = true;
  std::size_t end = reversed.size();
  while (true) {
    std::size_t start = end;
    while (start > 0 && reversed[start - 1] != '.') --start;
    for (std::size_t i = start; i < end; ++i) {
      const char c = kHostBytes[static_cast<unsigned char>(reversed[i])];
      plain = plain && c != 0;
      *to++ = c != 0 ? c : reversed[i];
    }
    if (start == 0) return plain;
    *to++ = '.';
    end = start - 1;
  }
}

[[noreturn]] void Fail(const std::string& why) {
  throw RankImportError(why);
}

std::string InflateFault(int code) {
  switch (code) {
    case ISAL_INVALID_WRAPPER:
      return "no gzip header where one should be";
    case ISAL_UNSUPPORTED_METHOD:
      return "an unknown compression method";
    case ISAL_INCORRECT_CHECKSUM:
      return "incorrect checksum";
    case ISAL_NEED_DICT:
      return "a preset dictionary, which gzip files never use";
    default:
      return "invalid compressed data";
  }
}

constexpr std::uint8_t kGzipFirstByte = 0x1f;

void StartMember(inflate_state& zip) {
  isal_inflate_reset(&zip);
  zip.crc_flag = ISAL_GZIP;
}

}  // namespace

DomainRanksReader::DomainRanksReader(std::uint64_t keep, RankStoreBuilder& store)
    : keep_(keep), store_(store), zip_(std::make_unique<inflate_state>()) {
  isal_inflate_init(zip_.get());
  zip_->crc_flag = ISAL_GZIP;
  filling_.bytes = std::make_unique<char[]>(kPieceBytes);
  for (std::size_t i = 1; i < kPieces; ++i) {
    spare_.push_back(Piece{std::make_unique<char[]>(kPieceBytes), 0});
  }
  lineThread_ = std::thread(&DomainRanksReader::ReadLines, this);
}

DomainRanksReader::~DomainRanksReader() {
  if (lineThread_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      inputEnded_ = true;
    }
    changed_.notify_all();
    lineThread_.join();
  }
}

bool DomainRanksReader::Feed(const char* data, std::size_t size) {
  if (LinesDone()) {
    StopLines(false);
    return false;
  }
  compressedBytes_ += size;
  // igzip reads from unsigned bytes it never writes to.
  zip_->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data));
  zip_->avail_in = static_cast<std::uint32_t>(size);
  while (zip_->avail_in > 0) {
    // Published files may be several gzip members one after another, as concatenated parts are;
    // anything else after a member is damage.
    if (memberEnded_) {
      if (zip_->next_in[0] != kGzipFirstByte) {
        return Damaged("bytes that are not gzip data after the end of the compressed data");
      }
      StartMember(*zip_);
      memberEnded_ = false;
    }
    const std::size_t room = kPieceBytes - filling_.size;
    zip_->next_out = reinterpret_cast<std::uint8_t*>(filling_.bytes.get() + filling_.size);
    zip_->avail_out = static_cast<std::uint32_t>(room);
    const int result = isal_inflate(zip_.get());
    const std::size_t produced = room - zip_->avail_out;
    filling_.size += produced;
    inflatedBytes_ += produced;
    if (result < 0) return Damaged(InflateFault(result));
    memberEnded_ = zip_->block_state == ISAL_BLOCK_FINISH;
    if (filling_.size == kPieceBytes) {
      HandOver();
      if (LinesDone()) {
        StopLines(false);
        return false;
      }
    }
  }
  return true;
}

bool DomainRanksReader::Damaged(const std::string& fault) {
  // The lines before the fault may already hold all that was asked for, or a fault of their own,
  // which comes first in the file.
  StopLines(false);
  if (keepReached_) return false;
  if (inflatedBytes_ == 0) Fail("not a gzip file (" + fault + ")");
  Fail("the compressed data is damaged after line " + std::to_string(lineNumber_) + " (" + fault +
       ")");
}

void DomainRanksReader::HandOver() {
  std::unique_lock lock(mutex_);
  full_.push_back(std::move(filling_));
  changed_.notify_all();
  changed_.wait(lock, [this] { return !spare_.empty() || LinesDone(); });
  if (spare_.empty()) {
    filling_ = Piece{std::make_unique<char[]>(kPieceBytes), 0};
  } else {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
    filling_.size = 0;
  }
}

void DomainRanksReader::StopLines(bool whole) {
  if (lineThread_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      if (filling_.size > 0) {
        full_.push_back(std::move(filling_));
        filling_ = Piece{};
      }
      inputEnded_ = true;
      inputWhole_ = whole;
    }
    changed_.notify_all();
    lineThread_.join();
  }
  if (linesError_) std::rethrow_exception(linesError_);
}

void DomainRanksReader::Finish() {
  StopLines(memberEnded_);
  if (keepReached_) return;
  if (compressedBytes_ == 0) Fail("the file is empty");
  if (!memberEnded_) {
    Fail("the file ends before its compressed data does, after line " +
         std::to_string(lineNumber_) + "; it was cut short");
  }
  if (columns_ == 0) Fail("the file holds no header line");
  if (lines_ == 0) Fail("the file holds no domains");
}

void DomainRanksReader::ReadLines() {
  bool more = true;
  std::exception_ptr error;
  while (more) {
    Piece piece;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !full_.empty() || inputEnded_; });
      if (full_.empty()) break;
      piece = std::move(full_.front());
      full_.pop_front();
    }
    try {
      more = TakeText(std::string_view(piece.bytes.get(), piece.size));
    } catch (...) {
      error = std::current_exception();
      more = false;
    }
    const std::lock_guard lock(mutex_);
    spare_.push_back(std::move(piece));
    changed_.notify_all();
  }
  bool whole = false;
  {
    const std::lock_guard lock(mutex_);
    whole = inputWhole_;
  }
  // A last line without a line break still counts, unless the input was cut off inside it.
  if (more && whole && !carry_.empty()) {
    try {
      const std::string last = std::move(carry_);
      carry_.clear();
      TakeLine(last, nullptr, 0);
    } catch (...) {
      error = std::current_exception();
    }
  }
  const std::lock_guard lock(mutex_);
  linesError_ = error;
  linesDone_.store(true, std::memory_order_release);
  changed_.notify_all();
}

bool DomainRanksReader::TakeText(std::string_view text) {
  // Where every line break and tab of the piece is, found sixteen bytes at a time.
  masks_.Build(text, {'\n', '\t', '\r'});
  std::size_t start = 0;
  if (!carry_.empty()) {
    const std::size_t end = std::min(masks_.Next(kLineBreak, 0), text.size());
    carry_.append(text.substr(0, end));
    if (carry_.size() > kMaxLineBytes) LineTooLong();
    if (end == text.size()) return true;
    const std::string line = std::move(carry_);
    carry_.clear();
    if (!TakeLine(line, nullptr, 0)) return false;
    start = end + 1;
  }
  for (std::size_t end; (end = masks_.Next(kLineBreak, start)) != std::string_view::npos;
       start = end + 1) {
    if (!TakeLine(text.substr(start, end - start), &masks_, start)) return false;
  }
  carry_.assign(text.substr(start));
  if (carry_.size() > kMaxLineBytes) LineTooLong();
  return true;
}

void DomainRanksReader::LineTooLong() const {
  Fail("line " + std::to_string(lineNumber_ + 1) + " is longer than " +
       std::to_string(kMaxLineBytes) + " bytes; this is not a domain-ranks file");
}

bool DomainRanksReader::TakeLine(std::string_view line, const ByteMasks* masks,
                                 std::size_t offset) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  ++lineNumber_;
  if (columns_ == 0) {
    ReadHeader(line);
  } else if (!line.empty()) {
    ReadDomainLine(line, masks, offset);
    if (lines_.load(std::memory_order_relaxed) == keep_) {
      keepReached_ = true;
      return false;
    }
  }
  return true;
}

void DomainRanksReader::ReadHeader(std::string_view line) {
  std::size_t column = 0;
  bool hasPosition = false;
  bool hasHost = false;
  // The header is read by names, which some copies separate with blanks rather than tabs.
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == '\t' || line[at] == ' ') {
      ++at;
      continue;
    }
    const std::size_t stop = std::min(line.find_first_of("\t ", at), line.size());
    const std::string_view name = line.substr(at, stop - at);
    if (name == kPositionColumn) {
      positionColumn_ = column;
      hasPosition = true;
    } else if (name == kHostColumn) {
      hostColumn_ = column;
      hasHost = true;
    }
    ++column;
    at = stop;
  }
  if (!hasPosition || !hasHost || column > kMaxColumns) {
    Fail("not a domain-ranks file: its first line should name the columns " +
         std::string(kPositionColumn) + " and " + std::string(kHostColumn) + ", but reads " +
         Shown(line));
  }
  columns_ = column;
}

void DomainRanksReader::ReadDomainLine(std::string_view line, const ByteMasks* masks,
                                       std::size_t offset) {
  // The next tab at or after `from`, or the line's end.
  const auto nextTab = [&](std::size_t from) {
    if (masks == nullptr) return std::min(line.find('\t', from), line.size());
    return std::min(masks->Next(kTab, offset + from), offset + line.size()) - offset;
  };
  std::string_view position;
  std::string_view host;
  std::size_t column = 0;
  for (std::size_t start = 0;; ++column) {
    const std::size_t end = nextTab(start);
    if (column == positionColumn_) position = line.substr(start, end - start);
    if (column == hostColumn_) host = line.substr(start, end - start);
    if (end == line.size()) break;
    start = end + 1;
  }
  if (column + 1 != columns_) {
    Fail("line " + std::to_string(lineNumber_) + " has " + std::to_string(column + 1) +
         " tab-separated fields where the header names " + std::to_string(columns_) + ": " +
         Shown(line));
  }
  std::uint64_t value = 0;
  for (const char c : position) {
    if (c < '0' || c > '9') {
      value = 0;
      break;
    }
    // A position past four billion scores 0 all the same, so it is kept as the largest there is.
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'),
                                    std::numeric_limits<std::uint32_t>::max());
  }
  if (value == 0) {
    Fail("line " + std::to_string(lineNumber_) + ": the position " + Shown(position) +
         " is not a whole number from 1 up");
  }
  lines_.fetch_add(1, std::memory_order_relaxed);
  const auto rank = static_cast<std::uint32_t>(value);
  // Names in their own script, or odd bytes: the lookup's own rules decide.
  const bool added = Unreverse(host, domain_) ? store_.Add(domain_, rank)
                                              : store_.Add(NormalizeHostName(domain_), rank);
  // Not a host name, or one too long to look up.
  if (!added) ++skipped_;
}

}  // namespace corvenna
