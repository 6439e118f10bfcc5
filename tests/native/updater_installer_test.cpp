/*
 * Checks how an update package is recognised and which command would start it, without starting
 * anything. A package's first bytes give its kind, the kind gives the extension for the saved
 * file, and the path with that extension must lead back to the same kind. installerCommand then
 * builds the program and arguments from the kind, the path, the program's own arguments and an
 * optional system root.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/installer.h"

namespace kestro::platform {
namespace {

using Args = std::vector<std::string>;

TEST(UpdaterInstaller, CommandLinesByPackageKind) {
  struct Case {
    PackageKind kind;
    std::string path;
    Args ownArgs;
    std::optional<std::string> systemRoot;
    InstallerCommand expected;
  };
  const std::string msi = "C:\\Temp\\kestro-update.msi", exe = "C:\\Temp\\kestro-update.exe";
  // Own arguments travel differently by kind: as one LAUNCHAPPARGS property for msiexec, as
  // separate items after /ARGS for a setup program, unchanged for Linux. For {"a b", "c"} the
  // joined text is "a b" c; its quotes are doubled to ""a b"" c, and the outer pair makes """a b""
  // c". Without a system root, msiexec.exe is named without a directory.
  const std::vector<Case> cases = {
      {PackageKind::WindowsInstaller,
       msi,
       {},
       std::string("C:\\Windows"),
       {"C:\\Windows\\System32\\msiexec.exe",
        {"/i", msi, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True"}}},
      {PackageKind::WindowsInstaller,
       msi,
       {},
       std::nullopt,
       {"msiexec.exe", {"/i", msi, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True"}}},
      {PackageKind::WindowsInstaller,
       msi,
       {"--profile", "work"},
       std::nullopt,
       {"msiexec.exe",
        {"/i", msi, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"--profile work\""}}},
      // An argument with a space is quoted, and quotes inside the property value are doubled.
      {PackageKind::WindowsInstaller,
       msi,
       {"a b", "c"},
       std::string("D:\\Win"),
       {"D:\\Win\\System32\\msiexec.exe",
        {"/i", msi, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=\"\"\"a b\"\" c\""}}},
      {PackageKind::SetupProgram, exe, {}, std::string("C:\\Windows"), {exe, {"/P", "/R", "/UPDATE"}}},
      {PackageKind::SetupProgram,
       exe,
       {"--profile", "a b"},
       std::nullopt,
       {exe, {"/P", "/R", "/UPDATE", "/ARGS", "--profile", "a b"}}},
      {PackageKind::LinuxInstaller,
       "/tmp/k/kestro-update.run",
       {},
       std::nullopt,
       {"/tmp/k/kestro-update.run", {}}},
      {PackageKind::LinuxInstaller,
       "/tmp/k/kestro-update.run",
       {"--x", "y z"},
       std::string("ignored"),
       {"/tmp/k/kestro-update.run", {"--x", "y z"}}},
  };
  for (const Case& c : cases) {
    const auto command = installerCommand(c.kind, c.path, c.ownArgs, c.systemRoot);
    // Stops the test here, because the next lines read through the optional.
    ASSERT_TRUE(command) << c.path;
    EXPECT_EQ(command->program, c.expected.program);
    EXPECT_EQ(command->args, c.expected.args);
  }
  // A package of unknown kind gives no command at all, not one with an empty program.
  EXPECT_FALSE(installerCommand(PackageKind::Unknown, "/tmp/x.zip", {}, std::nullopt));
}

TEST(UpdaterInstaller, RecognisesPackagesByContentAndSavedName) {
  const struct {
    // Built from a plain literal, a head ends at the first zero byte, so the "MZ" case is three
    // bytes long. The first case passes its length, 12, explicitly.
    std::string head;
    PackageKind kind;
  } byContent[] = {
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12), PackageKind::WindowsInstaller},
      {"MZ\x90\x00", PackageKind::SetupProgram},
      {"#!/bin/sh\n", PackageKind::LinuxInstaller},
      {"\x7F"
       "ELF\x02\x01",
       PackageKind::LinuxInstaller},
      {"PK\x03\x04", PackageKind::Unknown},
      {"", PackageKind::Unknown},
      {"M", PackageKind::Unknown},
  };
  // A lone "M" is just half of a signature and must stay Unknown, as must an empty head.
  for (const auto& c : byContent) EXPECT_EQ(packageKindFromContent(c.head), c.kind) << c.head;

  for (PackageKind kind :
       {PackageKind::WindowsInstaller, PackageKind::SetupProgram, PackageKind::LinuxInstaller})
    EXPECT_EQ(packageKindFromPath("/tmp/kestro-update" + packageExtension(kind)), kind);
  // The extension is matched without regard to case.
  EXPECT_EQ(packageKindFromPath("C:\\TEMP\\SETUP.MSI"), PackageKind::WindowsInstaller);
  EXPECT_EQ(packageKindFromPath("/tmp/kestro-update"), PackageKind::Unknown);
  EXPECT_EQ(packageExtension(PackageKind::Unknown), "");
}

}  // namespace
}  // namespace kestro::platform
