#pragma once
// The update manifest: the release it offers and the package for this machine.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/semver.h"

namespace kestro::updater {

struct PackageRef {
  std::string url;
  std::string signature;  // base64 of the whole minisign signature file
};

// One entry of the `platforms` table. Entries are checked when chosen, so that a malformed entry
// for another machine does not spoil the manifest.
struct PlatformEntry {
  std::string target;
  std::optional<PackageRef> package;
  std::string problem;  // why `package` is missing
};

struct Manifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;
  // Either a table of targets or one package for all.
  std::optional<std::vector<PlatformEntry>> platforms;
  std::optional<PackageRef> single;
};

// Parses the manifest's JSON text. Throws UpdateError when it is not a valid manifest.
Manifest parseManifest(std::string_view json);

// Picks the package for the first of `targets` the manifest offers (the single package when the
// manifest has no table). Throws UpdateError naming what is missing.
PackageRef choosePackage(const Manifest& manifest, const std::vector<std::string>& targets);

}  // namespace kestro::updater
