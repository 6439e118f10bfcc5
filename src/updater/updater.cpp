/*
 * Finds a newer release, fetches its package into memory, checks it and writes it to disk. The
 * constructor parses the running version and decodes the key once, and check, verify and the rest
 * then work from those members without changing them. A Release from check feeds download and
 * verify, while save takes only the bytes. save does not look at the signature, so a caller must
 * have let verify succeed on the same bytes first.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/installer.h"
#include "updater/error.h"
#include "updater/http.h"
#include "updater/package_folder.h"
#include "updater/signed_version.h"
#include "util/text.h"

namespace kestro::updater {
namespace {

constexpr std::size_t kMaxManifestBytes = 4 * 1024 * 1024;
// Half the default package limit. A larger package is still accepted up to maxPackageBytes; its
// string then grows as chunks are appended.
constexpr std::uint64_t kMaxReserveBytes = 256 * 1024 * 1024;
// A package folder this old belongs to an installer that has finished.
constexpr std::chrono::hours kOldPackageFolderAge{1};

bool isHttps(const std::string& url) {
  return url.size() > 8 && util::equalsIgnoreCase(std::string_view(url).substr(0, 8), "https://");
}

HttpOptions httpOptions(const UpdaterConfig& c) {
  HttpOptions o;
  o.extraCaFile = c.extraCaFile;
  o.userAgent = "Kestro/" + c.currentVersion + " updater";
  o.cancel = c.cancel;
  o.connectTimeoutSeconds = c.connectTimeoutSeconds;
  o.stallSeconds = c.stallSeconds;
  return o;
}

// Gives whole MiB only when nothing is lost by it: 4194304 becomes "4 MiB", 1572864 stays "1572864
// bytes". A limit quoted in an error is therefore exact.
std::string sizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

// Reads errno at the time of the call, so use it before any other system call can overwrite the
// failure.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::vector<std::string> defaultTargets() {
#ifdef _WIN32
  return {"windows-x86_64-msi", "windows-x86_64"};
#else
  return {"linux-x86_64"};
#endif
}

// Every check here runs before any request is made. current_ and key_ are set only from values
// that parsed, which is why check and verify can use them without testing them again.
Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {
  if (!isHttps(config_.endpoint))
    throw UpdateError("The configured updater endpoint must use a secure protocol like `https`.");
  const auto current = SemVer::parse(config_.currentVersion);
  if (!current)
    throw UpdateError("the running version \"" + config_.currentVersion + "\" is not a semantic version");
  current_ = *current;
  key_ = decodePublicKey(config_.publicKey);
  if (config_.targets.empty()) throw UpdateError("no target names are configured");
}

std::optional<Release> Updater::check() const {
  std::string body;
  const auto tooLarge = [] {
    return UpdateError("the release JSON is larger than " + sizeText(kMaxManifestBytes));
  };
  // Past the cap the transfer stops at once rather than reading on into nothing.
  const HttpResult head = httpGet(
      config_.endpoint, "application/json", "https", httpOptions(config_),
      [&](const HttpResult& h) {
        // 204 carries no body, so it is left out of the wanted statuses, and its length is not
        // held against the cap.
        const bool wanted = h.status >= 200 && h.status < 300 && h.status != 204;
        if (wanted && h.contentLength > kMaxManifestBytes) throw tooLarge();
        return wanted;
      },
      [&](std::string_view chunk) {
        // Catches a body that came without a Content-Length or runs past the announced one.
        // Testing before the append keeps body from ever growing beyond the cap.
        if (body.size() + chunk.size() > kMaxManifestBytes) throw tooLarge();
        body.append(chunk);
      });
  // Must come before the range test: 204 lies within 200 to 299 and would otherwise reach
  // parseManifest with an empty body.
  if (head.status == 204) return std::nullopt;
  if (head.status < 200 || head.status >= 300)
    throw UpdateError("Could not fetch a valid release JSON from the remote");

  const Manifest manifest = parseManifest(body);
  PackageRef package = choosePackage(manifest, config_.targets);
  // Equal counts as not newer. Because build metadata is ignored, an offered 0.4.0+b is no update
  // for a running 0.4.0.
  if (compare(manifest.version, current_) <= 0) return std::nullopt;
  return Release{manifest.version.toString(), manifest.notes, std::move(package)};
}

std::string Updater::download(const Release& release,
                              const std::function<void(const DownloadProgress&)>& onChunk) const {
  // The package is the program the user will run: it comes over HTTPS or not at all, redirects
  // included, even though its signature is checked afterwards.
  if (!isHttps(release.package.url)) throw UpdateError("the update package address must use https");
  const auto tooLarge = [this] {
    return UpdateError("the update package is larger than " + sizeText(config_.maxPackageBytes));
  };
  std::string package;
  std::uint64_t total = 0;
  const HttpResult head = httpGet(
      release.package.url, "application/octet-stream", "https", httpOptions(config_),
      [&](const HttpResult& h) {
        const bool ok = h.status >= 200 && h.status < 300;
        // Lives outside the callback so that each progress report can carry it; it stays 0 when
        // the server names no length.
        total = h.contentLength;
        if (ok && total > config_.maxPackageBytes) throw tooLarge();
        // The announced size is only a hint: it is not trusted for more than a modest reservation.
        if (ok && total > 0)
          package.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(total, kMaxReserveBytes)));
        return ok;
      },
      [&](std::string_view chunk) {
        // Counts the bytes really received, so the limit holds even when the announced size was
        // absent or too small.
        if (package.size() + chunk.size() > config_.maxPackageBytes) throw tooLarge();
        package.append(chunk);
        onChunk(DownloadProgress{chunk.size(), total});
      });
  if (head.status < 200 || head.status >= 300)
    throw UpdateError("Download request failed with status: " + std::to_string(head.status));
  return package;
}

void Updater::verify(const Release& release, std::string_view package) const {
  const std::string trusted = verifySignature(key_, package, release.package.signature);
  // The release carries its version as text, so it is parsed back here; checkSignedVersion needs
  // the parts, build metadata included.
  const std::optional<SemVer> offered = SemVer::parse(release.version);
  if (!offered) throw UpdateError("the offered version " + release.version + " is not a version");
  checkSignedVersion(trusted, *offered, current_);
}

std::string Updater::save(std::string_view package) const {
  // The kind comes from the leading bytes, not from the address, and also picks the file extension
  // below. substr gives a shorter view for a package under 16 bytes instead of throwing.
  const platform::PackageKind kind = platform::packageKindFromContent(package.substr(0, 16));
  if (!platform::startsOnThisSystem(kind))
    throw UpdateError("the update package is not an installer this program can start");
  const std::filesystem::path base = packageBase(config_.tempDir);
  // The installers of earlier updates have long finished: their folders go.
  removeOldPackageFolders(base, kOldPackageFolderAge);
  // A fresh folder only this user can enter, so nobody can swap the file before it starts.
  std::string dirTemplate = (base / (std::string(kPackageFolderPrefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so from here on dirTemplate holds the real
  // folder path.
  if (!mkdtemp(dirTemplate.data())) throw UpdateError(systemError("could not create " + dirTemplate));
  const std::string path =
      (std::filesystem::path(dirTemplate) / ("kestro-update" + platform::packageExtension(kind))).string();
  // O_EXCL refuses a name that already exists, O_CLOEXEC keeps the descriptor from programs
  // started meanwhile, and 0700 lets the owner execute the file.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) throw UpdateError(systemError("could not create " + path));
  std::size_t written = 0;
  // write may take only part of the data, so each round goes on from written. An interrupted call
  // is repeated; a result of 0 counts as failure, since retrying it could loop forever.
  while (written < package.size()) {
    const ssize_t n = write(fd, package.data() + written, package.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The text is built before close and unlink, either of which may change errno.
      const std::string error = systemError("could not write " + path);
      close(fd);
      unlink(path.c_str());
      throw UpdateError(error);
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close. The file must also be closed before it
  // is started, as Linux refuses to execute a file that is open for writing.
  if (close(fd) != 0) throw UpdateError(systemError("could not write " + path));
  return path;
}

}  // namespace kestro::updater
