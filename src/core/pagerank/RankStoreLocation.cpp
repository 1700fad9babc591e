/*
 * Works out where the imported ranks are kept and opens them there. Each path is built on the one
 * before, from home folder to data folder to store file, and an empty string passes through each
 * step, ending as a null store.
 */
#include "core/pagerank/RankStoreLocation.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/pagerank/RankStore.h"

namespace corvenna {
namespace {

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The lookup also returns 0 when the user has no entry, leaving found null.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

std::string DataFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return std::string(data) + "/corvenna";
  }
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.local/share/corvenna";
}

std::string InstalledRankStorePath() {
  const std::string folder = DataFolder();
  return folder.empty() ? std::string() : folder + "/domain-ranks.store";
}

std::shared_ptr<const RankStore> OpenInstalledRankStore() {
  const std::string path = InstalledRankStorePath();
  struct stat info {};
  // Only ENOENT means nothing was imported; after another stat error Open is still tried, so its
  // exception can give the reason.
  if (path.empty() || (::stat(path.c_str(), &info) != 0 && errno == ENOENT)) return nullptr;
  return RankStore::Open(path);
}

}  // namespace corvenna
