#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvenna {

class RankStoreError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a store's ranks came from.
struct RankRelease {
  std::string sourceName;       // the domain-ranks file's name, which names the graph's release
  std::int64_t sourceTime = 0;  // its date (file time or Last-Modified), Unix seconds; 0 unknown
  std::int64_t importTime = 0;  // when the store was written, Unix seconds
};

// Domains and their harmonic-centrality positions in one memory-mapped file: an open-addressing
// hash table of 16-byte slots (linear probing, at most three quarters full), then the domain
// texts without separators. Opening maps the file and reads only its header, so a run starts at
// once whatever the store's size; each lookup touches a slot or two and one text. Lookups never
// write and may run on any number of threads at once.
class RankStore final {
 public:
  // Maps a store file. Throws RankStoreError naming the path and the reason when the file is
  // missing, unreadable, of another format or cut short.
  static std::shared_ptr<const RankStore> Open(const std::string& path);

  ~RankStore();
  RankStore(const RankStore&) = delete;
  RankStore& operator=(const RankStore&) = delete;

  // The position of a normalised registrable domain (see RegistrableDomain.h); nullopt when the
  // store does not hold it.
  std::optional<std::uint32_t> Position(std::string_view domain) const noexcept;

  std::uint64_t DomainCount() const { return domainCount_; }
  std::uint64_t FileBytes() const { return fileBytes_; }
  // The domain texts alone; the rest of the file is the table and a short header.
  std::uint64_t TextBytes() const { return textBytes_; }
  const RankRelease& Release() const { return release_; }

 private:
  RankStore() = default;

  void* map_ = nullptr;
  std::uint64_t fileBytes_ = 0;
  std::uint64_t domainCount_ = 0;
  std::uint64_t slotCount_ = 0;
  const unsigned char* slots_ = nullptr;
  const char* text_ = nullptr;
  std::uint64_t textBytes_ = 0;
  RankRelease release_;
};

// What a written store holds: its domains, duplicates counted once, and its size on disk.
struct RankStoreSize {
  std::uint64_t domains = 0;
  std::uint64_t fileBytes = 0;
};

// One entry of the store's table, as the file lays it out. An empty slot has length 0.
struct RankSlot {
  std::uint32_t tag;  // the domain's hash; most mismatches end here, before the text
  std::uint32_t position;
  std::uint64_t textRef;  // offset into the text area << 8 | length
};

// Collects domains in rank order and writes them as a store file. A domain that comes again is
// found before anything of it is kept, so memory and the file follow the distinct domains, however
// often a hostile or broken file repeats one: their texts plus 16 bytes a domain, and 6 to 11 more
// while collecting.
class RankStoreBuilder final {
 public:
  // Longest domain name DNS allows.
  static constexpr std::size_t kMaxDomainBytes = 253;

  // Adds a normalised domain; an empty or over-long one is refused. When a domain comes twice
  // the better (lower) position is the one kept.
  bool Add(std::string_view domain, std::uint32_t position);
  // The distinct domains added.
  std::uint64_t Count() const { return entries_.size(); }

  // Writes the whole store into the file `fd`, which it empties first (disk space is reserved
  // before anything is written, so a full disk is an error, not a crash). Reorders what was
  // collected. Throws RankStoreError.
  RankStoreSize WriteTo(int fd, const RankRelease& release);

 private:
  void GrowSeen();

  std::string text_;
  std::vector<RankSlot> entries_;
  // The domains kept so far, by hash: entry number + 1, 0 where free; a power of two long.
  std::vector<std::uint32_t> seen_;
};

// Writes the store next to `path` and moves it into place in one step, creating the folder when
// needed: a reader sees the old store or the new one, never a part. On any failure the old store
// stays and the half-written file is removed. Throws RankStoreError.
RankStoreSize InstallRankStore(RankStoreBuilder& builder, const std::string& path,
                               const RankRelease& release);

}  // namespace corvenna
