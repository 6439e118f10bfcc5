#pragma once
// The update flow behind the host commands: check and report, and install. Independent of the
// window engine: events go to a sink, the installer is started through a callback.
#include <functional>
#include <optional>
#include <string>

#include "updater/updater.h"

namespace kestro::updater {

// Receives each "kestro-updater" payload (compact JSON), in order.
using EventSink = std::function<void(const std::string& payloadJson)>;
// Starts the saved package; returns an empty text once it has started, else the system's reason.
using InstallerStarter = std::function<std::string(const std::string& packagePath)>;

class UpdateService {
 public:
  UpdateService(UpdaterConfig config, EventSink sink, InstallerStarter starter);

  // One check, reported as exactly one event. `announce` reports "uptodate" instead of "idle"
  // when nothing is newer.
  void checkAndReport(bool announce) const;

  // Checks afresh, downloads, verifies, saves and starts the newest release. Returns nullopt once
  // the installer has started, otherwise the error text for the caller (a failure after the
  // check has also been sent as "failed").
  // Removes the folders earlier updates' packages were saved in (their installers have long
  // finished); never throws.
  void removeOldPackages() const;

  std::optional<std::string> install() const;

 private:
  UpdaterConfig config_;
  EventSink sink_;
  InstallerStarter starter_;
};

}  // namespace kestro::updater
