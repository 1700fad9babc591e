#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/formats/ByteMasks.h"

struct inflate_state;

namespace corvenna {

class RankStoreBuilder;

class RankImportError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a domain-ranks file as Common Crawl publishes it: gzip; a header line naming the columns
// ("#harmonicc_pos #harmonicc_val #pr_pos #pr_val #host_rev #n_hosts", older releases without the
// last); then one domain a line, tab-separated, written reversed (com.example), best position
// first. The columns are found by name. The compressed bytes come in pieces as a file or a
// download delivers them. They are inflated with ISA-L's igzip, which is two to three times as
// fast as zlib here; inflating and reading the lines then take about as long as each other, so
// the lines are read on a thread of the reader's own while the caller's thread inflates the next
// piece.
class DomainRanksReader final {
 public:
  // Adds the domains of the first `keep` lines to `store`, which belongs to the reader's thread
  // until Finish returns or the reader is gone.
  DomainRanksReader(std::uint64_t keep, RankStoreBuilder& store);
  ~DomainRanksReader();
  DomainRanksReader(const DomainRanksReader&) = delete;
  DomainRanksReader& operator=(const DomainRanksReader&) = delete;

  // Takes the next compressed bytes. Returns false once `keep` lines are read: the rest of the
  // input is not needed. Throws RankImportError naming the fault of damaged input.
  bool Feed(const char* data, std::size_t size);
  // At the end of the input, or after Feed returned false: waits for the last lines. Throws
  // RankImportError when the input ended before its compressed data did, or held no domain.
  void Finish();

  // Domain lines read so far, and those of them whose domain is no host name and was left out.
  std::uint64_t Lines() const { return lines_.load(std::memory_order_relaxed); }
  std::uint64_t Skipped() const { return skipped_; }

 private:
  // ---- the caller's thread: inflating ----
  struct Piece {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };
  // Passes the filled buffer to the line thread and takes a free one, waiting for it if need be.
  void HandOver();
  // Passes on what is left, tells the line thread that no more comes, waits for it and passes on
  // its failure. A last line without a line break counts only when the input is `whole`.
  void StopLines(bool whole);
  // After the lines before it are read: returns false when they held all that was asked for,
  // else throws RankImportError naming the fault.
  bool Damaged(const std::string& fault);
  bool LinesDone() const { return linesDone_.load(std::memory_order_acquire); }

  // ---- the line thread ----
  void ReadLines();
  // False once `keep` lines are read.
  bool TakeText(std::string_view text);
  // A line, and where it starts in the text `masks` were built on; masks are null for a line
  // that was carried from one piece into the next.
  bool TakeLine(std::string_view line, const ByteMasks* masks, std::size_t offset);
  void ReadHeader(std::string_view line);
  void ReadDomainLine(std::string_view line, const ByteMasks* masks, std::size_t offset);
  [[noreturn]] void LineTooLong() const;

  std::uint64_t keep_;
  RankStoreBuilder& store_;

  std::unique_ptr<inflate_state> zip_;
  bool memberEnded_ = false;
  std::uint64_t compressedBytes_ = 0;
  std::uint64_t inflatedBytes_ = 0;
  Piece filling_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> full_;  // inflated text waiting for the line thread, in order
  std::vector<Piece> spare_;
  bool inputEnded_ = false;
  bool inputWhole_ = false;
  std::atomic<bool> linesDone_{false};  // the line thread has ended: keep reached, or a fault
  std::exception_ptr linesError_;
  std::thread lineThread_;

  // Owned by the line thread while it runs.
  ByteMasks masks_;
  std::string carry_;  // the start of a line whose end has not come yet
  std::uint64_t lineNumber_ = 0;
  std::size_t columns_ = 0;
  std::size_t positionColumn_ = 0;
  std::size_t hostColumn_ = 0;
  std::atomic<std::uint64_t> lines_{0};
  std::uint64_t skipped_ = 0;
  bool keepReached_ = false;
  std::string domain_;
};

}  // namespace corvenna
