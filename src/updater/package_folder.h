#pragma once
// Where a downloaded update package is saved before it starts: a fresh private folder
// ("kestro-update-XXXXXX") in the temporary folder, or, when that is mounted noexec (the package
// could not run from it), in the user's cache folder. Folders of earlier updates are removed once
// their installers have long finished.
#include <chrono>
#include <filesystem>
#include <string>

namespace kestro::updater {

inline constexpr char kPackageFolderPrefix[] = "kestro-update-";

// The folder new package folders go in: `configured` when set, else the system's temporary folder,
// or the cache folder ($XDG_CACHE_HOME, else ~/.cache) when that one's file system refuses to run
// programs. Throws UpdateError when none can be found.
std::filesystem::path packageBase(const std::string& configured);

// Removes this user's package folders in `base` last changed more than `age` ago. A link or file
// with the prefix is left alone, as is anything it cannot remove. Returns how many it removed.
int removeOldPackageFolders(const std::filesystem::path& base, std::chrono::seconds age);

}  // namespace kestro::updater
