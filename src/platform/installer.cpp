#include "platform/installer.h"

#include <cstdlib>

#include "util/text.h"

namespace kestro::platform {
namespace {

// One argument quoted the way Windows programs split their command line.
std::string quoteWindowsArg(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"')
      out.append(backslashes * 2 + 1, '\\');
    else
      out.append(backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// LAUNCHAPPARGS="..." for msiexec: the arguments as one command line, quotes doubled inside the
// property value.
std::string launchAppArgs(const std::vector<std::string>& ownArgs) {
  std::string line;
  for (const std::string& a : ownArgs) {
    if (!line.empty()) line.push_back(' ');
    line += quoteWindowsArg(a);
  }
  std::string value;
  for (char c : line) {
    if (c == '"') value.push_back('"');
    value.push_back(c);
  }
  return "LAUNCHAPPARGS=\"" + value + "\"";
}

}  // namespace

PackageKind packageKindFromContent(std::string_view head) {
  static constexpr char kOle[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  if (head.substr(0, 8) == std::string_view(kOle, 8)) return PackageKind::WindowsInstaller;
  if (head.substr(0, 2) == "MZ") return PackageKind::SetupProgram;
  if (head.substr(0, 2) == "#!" || head.substr(0, 4) ==
                                       "\x7F"
                                       "ELF")
    return PackageKind::LinuxInstaller;
  return PackageKind::Unknown;
}

bool startsOnThisSystem(PackageKind kind) {
#ifdef _WIN32
  return kind == PackageKind::WindowsInstaller || kind == PackageKind::SetupProgram;
#else
  return kind == PackageKind::LinuxInstaller;
#endif
}

std::string packageExtension(PackageKind kind) {
  switch (kind) {
    case PackageKind::WindowsInstaller:
      return ".msi";
    case PackageKind::SetupProgram:
      return ".exe";
    case PackageKind::LinuxInstaller:
      return ".run";
    case PackageKind::Unknown:
      break;
  }
  return {};
}

PackageKind packageKindFromPath(const std::string& path) {
  const std::string p = util::lower(path);
  for (PackageKind kind :
       {PackageKind::WindowsInstaller, PackageKind::SetupProgram, PackageKind::LinuxInstaller})
    if (util::endsWith(p, packageExtension(kind))) return kind;
  return PackageKind::Unknown;
}

std::optional<InstallerCommand> installerCommand(PackageKind kind, const std::string& packagePath,
                                                 const std::vector<std::string>& ownArgs,
                                                 const std::optional<std::string>& systemRoot) {
  switch (kind) {
    case PackageKind::WindowsInstaller: {
      InstallerCommand c;
      c.program = systemRoot ? *systemRoot + "\\System32\\msiexec.exe" : std::string("msiexec.exe");
      c.args = {"/i", packagePath, "/passive", "/promptrestart", "AUTOLAUNCHAPP=True"};
      if (!ownArgs.empty()) c.args.push_back(launchAppArgs(ownArgs));
      return c;
    }
    case PackageKind::SetupProgram: {
      InstallerCommand c{packagePath, {"/P", "/R", "/UPDATE"}};
      if (!ownArgs.empty()) {
        c.args.push_back("/ARGS");
        c.args.insert(c.args.end(), ownArgs.begin(), ownArgs.end());
      }
      return c;
    }
    case PackageKind::LinuxInstaller:
      return InstallerCommand{packagePath, ownArgs};
    case PackageKind::Unknown:
      break;
  }
  return std::nullopt;
}

std::optional<InstallerCommand> installerCommandFor(const std::string& packagePath,
                                                    const std::vector<std::string>& ownArgs) {
  const char* root = std::getenv("SYSTEMROOT");
  return installerCommand(packageKindFromPath(packagePath), packagePath, ownArgs,
                          root ? std::optional<std::string>(root) : std::nullopt);
}

}  // namespace kestro::platform
