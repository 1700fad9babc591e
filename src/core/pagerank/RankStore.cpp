#include "core/pagerank/RankStore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <utility>

namespace corvenna {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the store file's numbers are little-endian, as this machine's");

constexpr char kMagic[8] = {'C', 'V', 'R', 'A', 'N', 'K', 'S', '\n'};
// Raised whenever the layout or the hash below changes: an older file is then refused, not misread.
constexpr std::uint32_t kVersion = 1;

struct FileHeader {
  char magic[8];
  std::uint32_t version;
  std::uint32_t headerBytes;
  std::uint64_t fileBytes;
  std::uint64_t domainCount;
  std::uint64_t slotCount;
  std::uint64_t slotsOffset;
  std::uint64_t textOffset;
  std::uint64_t textBytes;
  std::uint64_t nameOffset;
  std::uint64_t nameBytes;
  std::int64_t sourceTime;
  std::int64_t importTime;
};
static_assert(sizeof(FileHeader) == 96 && std::is_trivially_copyable_v<FileHeader>);

using Slot = RankSlot;
static_assert(sizeof(Slot) == 16 && std::is_trivially_copyable_v<Slot>);
constexpr std::uint64_t kSlotsAlign = 64;

// The file's own hash of a domain's bytes: it must never change between builds, so it is not
// std::hash. Eight bytes a step, then murmur3's finaliser; its high half is the slot tag.
std::uint32_t DomainTag(std::string_view text) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const char* p = text.data();
  std::size_t left = text.size();
  std::uint64_t h = left * kMul;
  while (left > 0) {
    std::uint64_t word = 0;
    const std::size_t take = left < 8 ? left : 8;
    std::memcpy(&word, p, take);
    h = std::rotl((h ^ word) * kMul, 29) + kMul;
    p += take;
    left -= take;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return static_cast<std::uint32_t>(h >> 32);
}

// The tag's place in the table, by a multiply instead of a division. It grows with the tag, so
// entries ordered by tag fill the table from its start to its end.
std::uint64_t HomeSlot(std::uint32_t tag, std::uint64_t slotCount) {
  return (static_cast<std::uint64_t>(tag) * slotCount) >> 32;
}

// Orders entries in place by the stretch of the table their home slot lies in, a stretch being
// small enough to stay in the processor's cache (one pass of an in-place radix sort). Filling the
// table in this order touches each part of it once instead of jumping about all of it.
void GroupByTableStretch(std::vector<Slot>& entries, std::uint64_t slotCount) {
  constexpr std::uint64_t kStretchSlots = 4096;
  const int bits = std::min(16, static_cast<int>(std::bit_width(slotCount / kStretchSlots)));
  if (bits == 0) return;
  const int shift = 32 - bits;
  std::vector<std::size_t> next(std::size_t{1} << bits, 0);
  for (const Slot& e : entries) ++next[e.tag >> shift];
  std::vector<std::size_t> end(next.size());
  std::size_t start = 0;
  for (std::size_t b = 0; b < next.size(); ++b) {
    const std::size_t count = next[b];
    next[b] = start;
    start += count;
    end[b] = start;
  }
  for (std::size_t b = 0; b < next.size(); ++b) {
    while (next[b] < end[b]) {
      const std::size_t home = entries[next[b]].tag >> shift;
      if (home == b) {
        ++next[b];
      } else {
        std::swap(entries[next[b]], entries[next[home]++]);
      }
    }
  }
}

std::uint64_t AlignUp(std::uint64_t n, std::uint64_t to) {
  return (n + to - 1) / to * to;
}

std::string Reason(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Slots for n domains: at most three quarters used, and always one free to end a probe.
std::uint64_t SlotCountFor(std::uint64_t n) {
  return std::max<std::uint64_t>(n + 1, (n * 4 + 2) / 3);
}

}  // namespace

std::shared_ptr<const RankStore> RankStore::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw RankStoreError(Reason("cannot open " + path));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const std::string error = Reason("cannot read " + path);
    ::close(fd);
    throw RankStoreError(error);
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  auto fail = [&path](const char* why) { return RankStoreError(path + ": " + why); };
  if (size < sizeof(FileHeader)) {
    ::close(fd);
    throw fail("not a rank store (too short)");
  }
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) throw RankStoreError(Reason("cannot map " + path));
  std::shared_ptr<RankStore> store(new RankStore());
  store->map_ = map;
  store->fileBytes_ = size;

  FileHeader h;
  std::memcpy(&h, map, sizeof h);
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) throw fail("not a rank store");
  if (h.version != kVersion || h.headerBytes != sizeof(FileHeader)) {
    throw fail("a rank store of another version; import the ranks again");
  }
  // Every area must lie inside the file; the subtractions cannot wrap once size is checked.
  const bool fits = h.fileBytes == size && h.nameOffset <= size &&
                    h.nameBytes <= size - h.nameOffset && h.slotsOffset % kSlotsAlign == 0 &&
                    h.slotsOffset <= size && h.slotCount <= (size - h.slotsOffset) / sizeof(Slot) &&
                    h.slotCount > h.domainCount && h.textOffset <= size &&
                    h.textBytes <= size - h.textOffset;
  if (!fits) throw fail("the rank store is damaged or cut short; import the ranks again");

  const auto* bytes = static_cast<const char*>(map);
  store->domainCount_ = h.domainCount;
  store->slotCount_ = h.slotCount;
  store->slots_ = reinterpret_cast<const unsigned char*>(bytes + h.slotsOffset);
  store->text_ = bytes + h.textOffset;
  store->textBytes_ = h.textBytes;
  store->release_.sourceName.assign(bytes + h.nameOffset, h.nameBytes);
  store->release_.sourceTime = h.sourceTime;
  store->release_.importTime = h.importTime;
  // Lookups jump about the table; reading ahead would only fetch pages nobody asked for.
  ::madvise(map, size, MADV_RANDOM);
  return store;
}

RankStore::~RankStore() {
  if (map_ != nullptr) ::munmap(map_, fileBytes_);
}

std::optional<std::uint32_t> RankStore::Position(std::string_view domain) const noexcept {
  if (domain.empty() || domain.size() > RankStoreBuilder::kMaxDomainBytes) return std::nullopt;
  const std::uint32_t tag = DomainTag(domain);
  std::uint64_t i = HomeSlot(tag, slotCount_);
  // Bounded by the table's size, so even a damaged table without a free slot ends the probe.
  for (std::uint64_t probes = 0; probes < slotCount_; ++probes) {
    Slot slot;
    std::memcpy(&slot, slots_ + i * sizeof(Slot), sizeof slot);
    const std::uint64_t length = slot.textRef & 0xff;
    if (length == 0) return std::nullopt;
    if (slot.tag == tag && length == domain.size()) {
      const std::uint64_t offset = slot.textRef >> 8;
      if (offset <= textBytes_ && length <= textBytes_ - offset &&
          std::memcmp(text_ + offset, domain.data(), length) == 0) {
        return slot.position;
      }
    }
    if (++i == slotCount_) i = 0;
  }
  return std::nullopt;
}

bool RankStoreBuilder::Add(std::string_view domain, std::uint32_t position) {
  if (domain.empty() || domain.size() > kMaxDomainBytes) return false;
  const std::uint32_t tag = DomainTag(domain);
  // At most three quarters full, so every probe ends at a free place.
  if (4 * (entries_.size() + 1) > 3 * seen_.size()) GrowSeen();
  const std::size_t mask = seen_.size() - 1;
  for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
    const std::uint32_t entry = seen_[i];
    if (entry == 0) {
      seen_[i] = static_cast<std::uint32_t>(entries_.size() + 1);
      break;
    }
    // A domain already kept costs nothing more: its text is not stored again.
    Slot& kept = entries_[entry - 1];
    if (kept.tag == tag && (kept.textRef & 0xff) == domain.size() &&
        std::memcmp(text_.data() + (kept.textRef >> 8), domain.data(), domain.size()) == 0) {
      kept.position = std::min(kept.position, position);
      return true;
    }
  }
  entries_.push_back(Slot{tag, position, text_.size() << 8 | domain.size()});
  text_ += domain;
  return true;
}

void RankStoreBuilder::GrowSeen() {
  std::vector<std::uint32_t> grown(std::max<std::size_t>(64, 2 * seen_.size()), 0);
  const std::size_t mask = grown.size() - 1;
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    std::size_t i = entries_[e].tag & mask;
    while (grown[i] != 0) i = (i + 1) & mask;
    grown[i] = static_cast<std::uint32_t>(e + 1);
  }
  seen_ = std::move(grown);
}

RankStoreSize RankStoreBuilder::WriteTo(int fd, const RankRelease& release) {
  FileHeader h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.version = kVersion;
  h.headerBytes = sizeof(FileHeader);
  h.slotCount = SlotCountFor(entries_.size());
  h.nameOffset = sizeof(FileHeader);
  h.nameBytes = release.sourceName.size();
  h.slotsOffset = AlignUp(h.nameOffset + h.nameBytes, kSlotsAlign);
  h.textOffset = h.slotsOffset + h.slotCount * sizeof(Slot);
  // Every domain was kept once; the table that found repeats is not needed any more.
  seen_ = std::vector<std::uint32_t>();
  h.textBytes = text_.size();
  h.fileBytes = h.textOffset + h.textBytes;
  h.sourceTime = release.sourceTime;
  h.importTime = release.importTime;

  if (::ftruncate(fd, 0) != 0) throw RankStoreError(Reason("cannot write the rank store"));
  if (const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(h.fileBytes)); error != 0) {
    errno = error;
    throw RankStoreError(
        Reason("cannot reserve " + std::to_string(h.fileBytes) + " bytes for the rank store"));
  }
  void* map = ::mmap(nullptr, h.fileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) throw RankStoreError(Reason("cannot map the new rank store"));
  auto* bytes = static_cast<char*>(map);
  std::memcpy(bytes + h.nameOffset, release.sourceName.data(), h.nameBytes);
  std::memcpy(bytes + h.textOffset, text_.data(), text_.size());
  auto* slots = reinterpret_cast<unsigned char*>(bytes + h.slotsOffset);

  GroupByTableStretch(entries_, h.slotCount);
  for (const Slot& entry : entries_) {
    const std::string_view domain(text_.data() + (entry.textRef >> 8), entry.textRef & 0xff);
    Slot slot;
    std::uint64_t i = HomeSlot(entry.tag, h.slotCount);
    for (;; i = i + 1 == h.slotCount ? 0 : i + 1) {
      std::memcpy(&slot, slots + i * sizeof(Slot), sizeof slot);
      if ((slot.textRef & 0xff) == 0) {
        slot = entry;
        ++h.domainCount;
        break;
      }
      if (slot.tag == entry.tag && (slot.textRef & 0xff) == domain.size() &&
          std::memcmp(text_.data() + (slot.textRef >> 8), domain.data(), domain.size()) == 0) {
        slot.position = std::min(slot.position, entry.position);
        break;
      }
    }
    std::memcpy(slots + i * sizeof(Slot), &slot, sizeof slot);
  }
  std::memcpy(bytes, &h, sizeof h);
  ::munmap(map, h.fileBytes);
  return {h.domainCount, h.fileBytes};
}

RankStoreSize InstallRankStore(RankStoreBuilder& builder, const std::string& path,
                               const RankRelease& release) {
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  // Each missing folder on the way is made private to the user, as the XDG rules ask.
  for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      throw RankStoreError(Reason("cannot make the folder " + part));
    }
    if (at == std::string::npos) break;
  }
  std::string temporary = path + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throw RankStoreError(Reason("cannot write in " + folder));
  try {
    const RankStoreSize size = builder.WriteTo(fd, release);
    if (::fsync(fd) != 0) throw RankStoreError(Reason("cannot write " + temporary));
    const int written = std::exchange(fd, -1);
    if (::close(written) != 0) throw RankStoreError(Reason("cannot write " + temporary));
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      throw RankStoreError(Reason("cannot replace " + path));
    }
    // The new name must reach the disk too, or a crash could bring back the old store.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return size;
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
}

}  // namespace corvenna
