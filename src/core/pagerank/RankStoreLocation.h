#pragma once

#include <memory>
#include <string>

namespace corvenna {

class RankStore;

// This program's data folder: $XDG_DATA_HOME/corvenna, or ~/.local/share/corvenna when
// XDG_DATA_HOME is unset, empty or not an absolute path, as the XDG base directory rules say.
// Empty when not even a home folder is known.
std::string DataFolder();

// Where the imported ranks live: domain-ranks.store in the data folder.
std::string InstalledRankStorePath();

// The installed store, opened for a run; nullptr when none has been imported. Throws
// RankStoreError when a store is there but cannot be used.
std::shared_ptr<const RankStore> OpenInstalledRankStore();

}  // namespace corvenna
