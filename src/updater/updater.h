#pragma once
// The updater: its configuration, the check against the update manifest and the package download.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/semver.h"

namespace kestro::updater {

// Target names looked for in the manifest's `platforms`, in this order: only this system's own
// (a Linux build never falls back to a Windows installer).
std::vector<std::string> defaultTargets();

// The largest update package accepted; the download stops as soon as it is exceeded.
inline constexpr std::uint64_t kDefaultMaxPackageBytes = 512ull * 1024 * 1024;

struct UpdaterConfig {
  std::string endpoint;        // the manifest's address; HTTPS only
  std::string publicKey;       // base64 of the minisign public key file
  std::string extraCaFile;     // a CA trusted besides the system's (test builds); empty when shipped
  std::string currentVersion;  // the running version
  std::vector<std::string> targets = defaultTargets();
  std::string tempDir;                        // where packages are saved; empty for the system's
  const std::atomic<bool>* cancel = nullptr;  // set to abandon running requests
  std::uint64_t maxPackageBytes = kDefaultMaxPackageBytes;
  long connectTimeoutSeconds = 30;  // per request, TCP and TLS set-up
  long stallSeconds = 60;           // per request, longest time without a body byte
};

// A newer release found by a check.
struct Release {
  std::string version;  // as the manifest gives it, without a leading "v"
  std::optional<std::string> notes;
  PackageRef package;
};

struct DownloadProgress {
  std::size_t chunk = 0;    // bytes in the chunk just received
  std::uint64_t total = 0;  // Content-Length, or 0 when not given
};

class Updater {
 public:
  // Throws UpdateError when the configuration is unusable (plain-HTTP endpoint, bad key, ...).
  explicit Updater(UpdaterConfig config);

  // Fetches the manifest; nullopt when nothing newer than the running version is offered.
  // Throws UpdateError, also as soon as the manifest exceeds 4 MiB.
  std::optional<Release> check() const;

  // Downloads the release's package over HTTPS only (redirects included), reporting each chunk
  // as it arrives. Throws UpdateError, also as soon as the package exceeds maxPackageBytes.
  std::string download(const Release& release,
                       const std::function<void(const DownloadProgress&)>& onChunk) const;

  // Throws UpdateError when the package does not carry a valid signature by the updater key, or
  // when that signature's trusted comment does not name the offered version (newer than the
  // running one): the manifest is not signed, the comment is.
  void verify(const Release& release, std::string_view package) const;

  // Saves a verified package in a new private folder of the temporary folder; returns its path.
  // Throws UpdateError.
  std::string save(std::string_view package) const;

 private:
  UpdaterConfig config_;
  SemVer current_;
  MinisignPublicKey key_;
};

}  // namespace kestro::updater
