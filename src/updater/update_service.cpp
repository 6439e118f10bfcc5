/*
 * Drives an Updater for the host and turns its exceptions into events or returned text. Both
 * checkAndReport and install build a new Updater from the stored configuration, so no release
 * found by one call is carried over to another. install runs check, download, verify, save and
 * start in that order, each step working on the result of an earlier one.
 */
#include "updater/update_service.h"

#include <chrono>

#include "updater/error.h"
#include "updater/events.h"
#include "updater/package_folder.h"

namespace kestro::updater {

UpdateService::UpdateService(UpdaterConfig config, EventSink sink, InstallerStarter starter)
    : config_(std::move(config)), sink_(std::move(sink)), starter_(std::move(starter)) {}

void UpdateService::checkAndReport(bool announce) const {
  // Held in an optional so that construction can fail in its own try block, which lets the event
  // tell "updater init: " from "check: ".
  std::optional<Updater> updater;
  try {
    updater.emplace(config_);
  } catch (const std::exception& e) {
    sink_(events::failed(std::string("updater init: ") + e.what()));
    return;
  }
  std::optional<Release> release;
  try {
    release = updater->check();
  } catch (const std::exception& e) {
    sink_(events::failed(std::string("check: ") + e.what()));
    return;
  }
  if (!release)
    sink_(announce ? events::upToDate(config_.currentVersion) : events::idle());
  else
    sink_(events::available(release->version, config_.currentVersion, release->notes));
}

void UpdateService::removeOldPackages() const {
  try {
    removeOldPackageFolders(packageBase(config_.tempDir), std::chrono::hours(1));
  } catch (const std::exception&) {
    // nothing to tidy where there is no folder
  }
}

std::optional<std::string> UpdateService::install() const {
  std::optional<Updater> updater;
  std::optional<Release> release;
  try {
    updater.emplace(config_);
    release = updater->check();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  if (!release) return std::string("no update available");

  try {
    const std::string package = updater->download(*release, [&](const DownloadProgress& p) {
      sink_(events::downloading(release->version, p.chunk, p.total));
    });
    sink_(events::ready(release->version));
    // Nothing touches the disk, let alone runs, before the signature holds.
    updater->verify(*release, package);
    const std::string path = updater->save(package);
    // A non-empty text from the starter is thrown so that it takes the same way out as a failed
    // download: one event, and the text returned.
    if (std::string error = starter_(path); !error.empty()) throw UpdateError(error);
  } catch (const std::exception& e) {
    sink_(events::failed(e.what()));
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace kestro::updater
