// Where update packages are saved, and the removal of earlier updates' folders.
#include <gtest/gtest.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "updater/package_folder.h"
#include "updater_test_support.h"

namespace kestro::updater {
namespace {
namespace fs = std::filesystem;

void ageBy(const fs::path& path, std::chrono::seconds age) {
  const auto then = std::time(nullptr) - static_cast<std::time_t>(age.count());
  const struct utimbuf times { then, then };
  // A failed ASSERT in a helper returns from the helper alone; the calling test goes on, marked as
  // failed.
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

TEST(UpdaterPackageFolder, RemovesOnlyTheUsersOldPackageFolders) {
  test::TempDir base;
  test::TempDir elsewhere;
  const fs::path root(base.path());
  struct Entry {
    const char* name;
    bool folder;
    std::chrono::seconds age;
    bool removed;
  };
  // The ages lie well to both sides of the one-hour limit used below, so a slow run cannot change
  // the outcome: 2 and 3 hours are over it, 5 minutes is under.
  const Entry entries[] = {
      {"kestro-update-old111", true, std::chrono::hours(3), true},
      {"kestro-update-old222", true, std::chrono::hours(2), true},
      {"kestro-update-new333", true, std::chrono::minutes(5), false},  // an installer may still run
      {"kestro-update-file44", false, std::chrono::hours(3), false},   // not a folder
      {"other-folder", true, std::chrono::hours(3), false},            // not ours
  };
  for (const Entry& e : entries) {
    const fs::path path = root / e.name;
    if (e.folder) {
      fs::create_directory(path);
      test::writeFile((path / "kestro-update.run").string(), "#!/bin/sh\n");
    } else {
      test::writeFile(path.string(), "x");
    }
    // Ageing comes last, since writing a file into a folder sets the folder's modification time to
    // now.
    ageBy(path, e.age);
  }
  // A link with the prefix, to a folder elsewhere: never followed, never removed.
  test::writeFile(elsewhere.file("keep"), "kept");
  fs::create_directory_symlink(elsewhere.path(), root / "kestro-update-link55");
  ageBy(root / "kestro-update-link55", std::chrono::hours(3));

  // The two are old111 and old222. Each holds a file, so removal has to take the contents too.
  EXPECT_EQ(removeOldPackageFolders(root, std::chrono::hours(1)), 2);
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(root / e.name), !e.removed) << e.name;
  // is_symlink() looks at the link itself, while exists() would follow it to the target.
  EXPECT_TRUE(fs::is_symlink(root / "kestro-update-link55"));
  EXPECT_TRUE(fs::exists(elsewhere.file("keep")));
  // A missing base folder counts as nothing to remove and must not throw.
  EXPECT_EQ(removeOldPackageFolders(root / "missing", std::chrono::hours(1)), 0);
}

TEST(UpdaterPackageFolder, AConfiguredFolderIsUsedAsItIs) {
  EXPECT_EQ(packageBase("/some/where"), fs::path("/some/where"));
  // With no folder configured some default must still come back; which one is left open.
  EXPECT_FALSE(packageBase("").empty());
}

}  // namespace
}  // namespace kestro::updater
