/*
 * Builds rank stores, installs them in scratch folders and checks lookups, size on disk,
 * replacement and the refusal of damaged files. The usual path is RankStoreBuilder,
 * InstallRankStore, RankStore::Open and then Position, which Install shortens to one call. The
 * damage tests write a good store, change bytes at fixed offsets of its header or in its table,
 * and write it back, so a new file layout means new offsets here. The last tests set environment
 * variables to steer where the installed store is looked for.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>

#include "core/pagerank/OpenRankScore.h"
#include "core/pagerank/RankStore.h"
#include "core/pagerank/RankStoreLocation.h"
#include "support/DomainRanksFile.h"
#include "support/NetTestUtil.h"
#include "support/ScratchFolder.h"

using corvenna::InstallRankStore;
using corvenna::RankRelease;
using corvenna::RankStore;
using corvenna::RankStoreBuilder;
using corvenna::RankStoreError;
using corvenna::test::ReadBytes;
using corvenna::test::ScopedEnv;
using corvenna::test::ScratchFolder;
using corvenna::test::SyntheticDomain;
using corvenna::test::WriteBytes;

namespace {

// Takes the builder by value: a named builder is copied and stays usable, and a temporary can be
// passed directly.
std::shared_ptr<const RankStore> Install(RankStoreBuilder builder, const std::string& path,
                                         const RankRelease& release = {}) {
  InstallRankStore(builder, path, release);
  return RankStore::Open(path);
}

// Counts the entries of this folder alone, subfolders included but not what they hold.
std::size_t FilesIn(const std::string& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// The plain version as the reference: a hash map of the same domains answers every lookup the
// same way, for domains in the store and for others.
TEST(RankStore, AnswersAsAPlainMapOfTheSameDomains) {
  ScratchFolder folder;
  constexpr std::uint64_t kDomains = 50'000;
  RankStoreBuilder builder;
  std::unordered_map<std::string, std::uint32_t> reference;
  for (std::uint64_t i = 1; i <= kDomains; ++i) {
    const std::string domain = SyntheticDomain(i);
    ASSERT_TRUE(builder.Add(domain, static_cast<std::uint32_t>(i)));
    reference.emplace(domain, static_cast<std::uint32_t>(i));
  }
  const auto store = Install(builder, folder.File("ranks.store"));
  EXPECT_EQ(store->DomainCount(), kDomains);
  // The first 50,000 probes ask for stored domains, the next 50,000 for the same ones altered:
  // probe 50,001 is domain 1 with another last byte.
  for (std::uint64_t i = 1; i <= 2 * kDomains; ++i) {
    // Every other probe is a near miss: same length, last byte changed.
    std::string domain = SyntheticDomain(i > kDomains ? i - kDomains : i);
    // An x becomes y and anything else x, so the byte is certain to change. Should the result
    // happen to be another stored domain, the test still holds, because the expected answer comes
    // from the map.
    if (i > kDomains) domain.back() = domain.back() == 'x' ? 'y' : 'x';
    const auto found = reference.find(domain);
    const auto position = store->Position(domain);
    // Presence is settled first, so that neither the optional nor the iterator is dereferenced
    // when the domain is absent.
    ASSERT_EQ(position.has_value(), found != reference.end()) << domain;
    if (position) {
      ASSERT_EQ(*position, found->second) << domain;
    }
  }
  // The size the store promises: the table takes at most 24 bytes a domain beside the texts.
  const double tableBytesPerDomain =
      static_cast<double>(store->FileBytes() - store->TextBytes()) / kDomains;
  // Everything but the texts counts here, the header included: for 50,000 domains at most
  // 1,200,000 bytes.
  EXPECT_LE(tableBytesPerDomain, 24.0);
}

TEST(RankStore, KeepsTheFirstPositionOfADomainListedTwice) {
  ScratchFolder folder;
  RankStoreBuilder builder;
  builder.Add("example.com", 5);
  builder.Add("example.org", 6);
  // The later 9 is worse than the 5 already held and must not replace it. A later position that is
  // better does replace it, as the next test shows.
  builder.Add("example.com", 9);
  const auto store = Install(builder, folder.File("ranks.store"));
  EXPECT_EQ(store->DomainCount(), 2u);
  EXPECT_EQ(store->Position("example.com"), 5u);
  EXPECT_EQ(store->Position("example.org"), 6u);
}

// A file that repeats one long domain a million times makes a store of one domain: the repeats
// cost neither memory nor disk, and the best position of all is the one kept.
TEST(RankStore, ARepeatedDomainCostsOnce) {
  ScratchFolder folder;
  // 249 letters and 4 of ending make 253 bytes, the longest domain the builder accepts.
  const std::string domain = std::string(249, 'a') + ".com";
  RankStoreBuilder builder;
  // Positions fall from 1,000,000 to 1, so the best comes last and keeping the first one seen
  // would fail the final check.
  for (std::uint32_t i = 0; i < 1'000'000; ++i) ASSERT_TRUE(builder.Add(domain, 1'000'000 - i));
  EXPECT_EQ(builder.Count(), 1u);
  const auto store = Install(builder, folder.File("ranks.store"));
  EXPECT_EQ(store->DomainCount(), 1u);
  // The text is stored once, 253 bytes; a copy for each line would come to 253 million.
  EXPECT_EQ(store->TextBytes(), domain.size());
  EXPECT_LT(store->FileBytes(), 4096u);
  EXPECT_EQ(store->Position(domain), 1u);
}

TEST(RankStore, RefusesDomainsNoLookupCanAskFor) {
  RankStoreBuilder builder;
  EXPECT_FALSE(builder.Add("", 1));
  // One byte above the limit, and the next line is exactly at it. The refused domains must leave
  // no trace in the count.
  EXPECT_FALSE(builder.Add(std::string(254, 'a'), 1));
  EXPECT_TRUE(builder.Add(std::string(253, 'a'), 1));
  EXPECT_EQ(builder.Count(), 1u);
}

TEST(RankStore, AnEmptyStoreAnswersNothing) {
  ScratchFolder folder;
  // A builder that was given nothing still writes a valid file, which opens and has no domains,
  // rather than failing. The empty name finds nothing here either, and could not be added in the
  // first place.
  const auto store = Install(RankStoreBuilder(), folder.File("ranks.store"));
  EXPECT_EQ(store->DomainCount(), 0u);
  EXPECT_FALSE(store->Position("example.com"));
  EXPECT_FALSE(store->Position(""));
}

TEST(RankStore, RecordsTheRelease) {
  ScratchFolder folder;
  RankStoreBuilder builder;
  builder.Add("example.com", 1);
  // The two times differ by a day, so a store that swapped them would be noticed.
  const RankRelease release{"cc-main-2025-sep-oct-nov-domain-ranks.txt.gz", 1764547200, 1764633600};
  const auto store = Install(builder, folder.File("ranks.store"), release);
  EXPECT_EQ(store->Release().sourceName, release.sourceName);
  EXPECT_EQ(store->Release().sourceTime, release.sourceTime);
  EXPECT_EQ(store->Release().importTime, release.importTime);
}

TEST(RankStore, ScoreTextOfAPage) {
  ScratchFolder folder;
  RankStoreBuilder builder;
  builder.Add("example.co.uk", 100);
  builder.Add("example.com", 1);
  const auto store = Install(builder, folder.File("ranks.store"));
  EXPECT_EQ(corvenna::OpenRankText(*store, "http://www.shop.example.co.uk/a"), "8");
  EXPECT_EQ(corvenna::OpenRankText(*store, "http://example.com:81/"), "10");
  EXPECT_EQ(corvenna::OpenRankText(*store, "http://example.net/"), "0");
  EXPECT_EQ(corvenna::OpenRankText(*store, "http://127.0.0.1/"), "0");
}

// A reader that mapped the old store keeps reading it while the new one takes its name, and no
// half-written file is left behind.
TEST(RankStore, ReplacingLeavesOpenStoresIntactAndNoStrayFiles) {
  ScratchFolder folder;
  // Neither folder exists yet, so the first install has to create them; the permissions checked at
  // the end are those it gave the inner one.
  const std::string path = folder.File("data/corvenna/ranks.store");
  RankStoreBuilder first;
  first.Add("example.com", 1);
  const auto old = Install(first, path);
  RankStoreBuilder second;
  second.Add("example.com", 2);
  second.Add("example.org", 3);
  const auto replaced = Install(second, path);
  // The old object must go on giving the old answers although the file under its path has been
  // replaced.
  EXPECT_EQ(old->Position("example.com"), 1u);
  EXPECT_FALSE(old->Position("example.org"));
  EXPECT_EQ(replaced->Position("example.com"), 2u);
  EXPECT_EQ(FilesIn(folder.File("data/corvenna")), 1u);
  // Read, write and search for the owner and nothing for anyone else.
  EXPECT_EQ(std::filesystem::status(folder.File("data/corvenna")).permissions(),
            std::filesystem::perms::owner_all);
}

TEST(RankStore, InstallFailureLeavesTheOldStore) {
  ScratchFolder folder;
  const std::string path = folder.File("ranks.store");
  RankStoreBuilder builder;
  builder.Add("example.com", 1);
  InstallRankStore(builder, path, {});
  const std::string before = ReadBytes(path);
  // A file where a folder should be: the new store cannot be written.
  WriteBytes(folder.File("blocker"), "x");
  EXPECT_THROW(InstallRankStore(builder, folder.File("blocker/ranks.store"), {}), RankStoreError);
  EXPECT_EQ(ReadBytes(path), before);
  // The two entries are the old store and the blocker, so the failed install left no temporary
  // file.
  EXPECT_EQ(FilesIn(folder.Path()), 2u);
}

// Damage done to a good store file, and what opening it must say.
struct DamageCase {
  // The damage is done in place on the file's bytes and may change their number. The message is a
  // part of the expected error text.
  const char* name;
  std::function<void(std::string&)> damage;
  const char* message;
};

class DamagedStore : public ::testing::TestWithParam<DamageCase> {};

// A store of a hundred domains written to `path`; returns the file's bytes.
std::string HundredDomainStore(const std::string& path) {
  RankStoreBuilder builder;
  for (std::uint64_t i = 1; i <= 100; ++i) {
    builder.Add(SyntheticDomain(i), static_cast<std::uint32_t>(i));
  }
  InstallRankStore(builder, path, {"ranks.txt.gz", 0, 0});
  return ReadBytes(path);
}

// Copies the value in the machine's own byte order, to an offset that need not be aligned. The
// type is named at each call because it sets how many bytes are overwritten: 4 for the version, 8
// for the sizes and offsets. Nothing checks the range, so the field must lie within the string.
template <typename T>
void Put(std::string& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

TEST_P(DamagedStore, IsRefusedWithAReason) {
  ScratchFolder folder;
  const std::string path = folder.File("ranks.store");
  std::string bytes = HundredDomainStore(path);
  // Two of the cases aim at the arithmetic of the checks. A text size of all ones added to the
  // text offset wraps round to one less than that offset, so a plain sum would seem to lie inside
  // the file. A domain count raised from 100 to 1000 leaves a table that could have no free slot,
  // on which a search relies to end.
  GetParam().damage(bytes);
  WriteBytes(path, bytes);
  try {
    RankStore::Open(path);
    ADD_FAILURE() << "opened a damaged store";
  } catch (const RankStoreError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
    // The message must name the file as well as the reason.
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
}

// Header fields by their offsets: version 8, fileBytes 16, domainCount 24, slotCount 32,
// slotsOffset 40, textOffset 48, textBytes 56.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStore,
    ::testing::Values(
        DamageCase{"Empty", [](std::string& b) { b.clear(); }, "too short"},
        DamageCase{"OtherFile", [](std::string& b) { b.replace(0, 4, "\x1f\x8b\x08\x00"); },
                   "not a rank store"},
        DamageCase{"OtherVersion", [](std::string& b) { Put<std::uint32_t>(b, 8, 99); },
                   "another version"},
        DamageCase{"CutShort", [](std::string& b) { b.pop_back(); }, "damaged or cut short"},
        DamageCase{"Longer", [](std::string& b) { b += "x"; }, "damaged or cut short"},
        DamageCase{"TableOutsideTheFile",
                   [](std::string& b) { Put<std::uint64_t>(b, 32, std::uint64_t{1} << 60); },
                   "damaged or cut short"},
        DamageCase{"NoFreeSlot", [](std::string& b) { Put<std::uint64_t>(b, 24, 1000); },
                   "damaged or cut short"},
        DamageCase{"TextOutsideTheFile",
                   [](std::string& b) { Put<std::uint64_t>(b, 56, ~std::uint64_t{0}); },
                   "damaged or cut short"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RankStore, MissingFileSaysSo) {
  ScratchFolder folder;
  EXPECT_THROW(
      {
        try {
          RankStore::Open(folder.File("none.store"));
        } catch (const RankStoreError& error) {
          // The text is checked inside, then the exception is thrown on, because EXPECT_THROW
          // looks only at the type and would fail if the error were swallowed here.
          EXPECT_NE(std::string(error.what()).find("cannot open"), std::string::npos);
          throw;
        }
      },
      RankStoreError);
}

// Slots whose texts point anywhere: a lookup must neither read outside the file nor probe
// forever when no slot is free.
TEST(RankStore, GarbledTableEndsEveryLookup) {
  ScratchFolder folder;
  const std::string path = folder.File("ranks.store");
  std::string bytes = HundredDomainStore(path);
  std::uint64_t slotsOffset = 0;
  std::uint64_t textOffset = 0;
  // Both offsets are read from the file's own header, so the test does not depend on how large the
  // table is.
  std::memcpy(&slotsOffset, bytes.data() + 40, 8);
  std::memcpy(&textOffset, bytes.data() + 48, 8);
  // Only the table is overwritten, up to the first byte of text. The header stays valid, so Open
  // accepts the file and the lookups have to cope with the bad slots themselves.
  std::memset(bytes.data() + slotsOffset, 0x7f, textOffset - slotsOffset);
  WriteBytes(path, bytes);
  const auto store = RankStore::Open(path);
  for (std::uint64_t i = 1; i <= 100; ++i) EXPECT_FALSE(store->Position(SyntheticDomain(i)));
}

// For the two variables nullopt means not set at all, which is a different case from set to an
// empty string.
struct FolderCase {
  const char* name;
  std::optional<std::string> dataHome;
  std::optional<std::string> home;
  std::string folder;
};

class DataFolderFrom : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DataFolderFrom, Environment) {
  // Both settings need named variables to last through the checks; an unnamed temporary would be
  // destroyed at the end of its own line.
  const ScopedEnv dataHome("XDG_DATA_HOME", GetParam().dataHome);
  const ScopedEnv home("HOME", GetParam().home);
  EXPECT_EQ(corvenna::DataFolder(), GetParam().folder);
  EXPECT_EQ(corvenna::InstalledRankStorePath(), GetParam().folder + "/domain-ranks.store");
}

// XDG_DATA_HOME counts only when it is an absolute path. Unset, empty or relative, as with "data",
// it is passed over for .local/share under HOME.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataFolderFrom,
    ::testing::Values(FolderCase{"DataHome", "/data/me", "/home/me", "/data/me/corvenna"},
                      FolderCase{"Unset", std::nullopt, "/home/me",
                                 "/home/me/.local/share/corvenna"},
                      FolderCase{"Empty", "", "/home/me", "/home/me/.local/share/corvenna"},
                      FolderCase{"Relative", "data", "/home/me", "/home/me/.local/share/corvenna"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(InstalledRankStore, NoneUntilOneIsInstalled) {
  ScratchFolder folder;
  // Points the search at an empty scratch folder, so the test neither finds nor overwrites a store
  // installed for the user who runs it.
  const ScopedEnv dataHome("XDG_DATA_HOME", folder.Path());
  EXPECT_EQ(corvenna::OpenInstalledRankStore(), nullptr);
  RankStoreBuilder builder;
  builder.Add("example.com", 7);
  InstallRankStore(builder, corvenna::InstalledRankStorePath(), {});
  const auto store = corvenna::OpenInstalledRankStore();
  // Has to stop the test on failure, as the next line dereferences the pointer.
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Position("example.com"), 7u);
  // One that is there but unusable is an error, not "none".
  WriteBytes(corvenna::InstalledRankStorePath(), "junk");
  EXPECT_THROW(corvenna::OpenInstalledRankStore(), RankStoreError);
}

}  // namespace
