#pragma once
// How an update package is started: which program, with which arguments. Pure functions, so the
// command lines can be checked without starting anything.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::platform {

enum class PackageKind {
  WindowsInstaller,  // .msi, started through msiexec
  SetupProgram,      // .exe setup program, started directly
  LinuxInstaller,    // .run: a self-contained executable installer (script or ELF), started directly
  Unknown,
};

// Recognises a package by its first bytes: an OLE compound file is a Windows Installer package,
// "MZ" a setup program, "#!" or an ELF header a Linux installer.
PackageKind packageKindFromContent(std::string_view firstBytes);

// Whether this build can start a package of this kind (Linux installers on Linux; Windows
// Installer packages and setup programs on Windows).
bool startsOnThisSystem(PackageKind kind);

// The file name extension a package of this kind is saved with (".msi", ".exe", ".run"; empty
// for Unknown), and the kind a saved file's extension names.
std::string packageExtension(PackageKind kind);
PackageKind packageKindFromPath(const std::string& path);

struct InstallerCommand {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const InstallerCommand& o) const { return program == o.program && args == o.args; }
};

// The command that installs `packagePath` and then starts the program again with `ownArgs`.
// `systemRoot` is the SYSTEMROOT environment value, when set. Unknown kinds give no command.
std::optional<InstallerCommand> installerCommand(PackageKind kind, const std::string& packagePath,
                                                 const std::vector<std::string>& ownArgs,
                                                 const std::optional<std::string>& systemRoot);

// The same for a saved package file, its kind taken from its extension and SYSTEMROOT from this
// process's environment.
std::optional<InstallerCommand> installerCommandFor(const std::string& packagePath,
                                                    const std::vector<std::string>& ownArgs);

}  // namespace kestro::platform
