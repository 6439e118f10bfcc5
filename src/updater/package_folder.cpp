/*
 * Picks the folder that update package folders go in and clears old ones out of such a folder. The
 * choice goes down a list of candidates, preferring one whose file system lets programs run. The
 * clean-up takes its folder from the caller and shares no state with the choice.
 */
#include "updater/package_folder.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string_view>
#include <system_error>

#include "updater/error.h"

namespace kestro::updater {
namespace fs = std::filesystem;

namespace {

// When the file system cannot be queried, the folder counts as usable; only a definite noexec flag
// rules it out.
bool runsPrograms(const fs::path& dir) {
  struct statvfs info {};
  return statvfs(dir.c_str(), &info) != 0 || (info.f_flag & ST_NOEXEC) == 0;
}

// Relative or empty values are passed over, and an empty path means there is no candidate.
fs::path cacheFolder() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return fs::path(xdg);
  if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home) / ".cache";
  return {};
}

}  // namespace

fs::path packageBase(const std::string& configured) {
  // A configured folder is returned as it is, without the noexec test.
  if (!configured.empty()) return fs::path(configured);
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (!ec && runsPrograms(temp)) return temp;
  const fs::path cache = cacheFolder();
  if (!cache.empty()) {
    fs::create_directories(cache, ec);
    if (!ec && runsPrograms(cache)) return cache;
  }
  if (!temp.empty()) return temp;  // the best there is; starting the installer will say why it failed
  throw UpdateError("no temporary folder: " + ec.message());
}

int removeOldPackageFolders(const fs::path& base, std::chrono::seconds age) {
  std::error_code ec;
  int removed = 0;
  const std::time_t before = std::time(nullptr) - static_cast<std::time_t>(age.count());
  // If `base` cannot be opened, the iterator starts at its end and the result is 0.
  for (const fs::directory_entry& entry : fs::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    // sizeof counts the closing NUL, hence the minus one.
    if (std::string_view(name).substr(0, sizeof kPackageFolderPrefix - 1) != kPackageFolderPrefix) continue;
    struct stat info {};
    // lstat: a link is never followed, whoever made it; only the user's own real folders go.
    if (lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
      continue;
    if (info.st_mtime > before) continue;
    std::error_code removeError;
    // A separate error code keeps one failed removal from ending the sweep; it is just not
    // counted.
    fs::remove_all(entry.path(), removeError);
    if (!removeError) ++removed;
  }
  return removed;
}

}  // namespace kestro::updater
