#pragma once
// Everything fixed when the program is built: identity, window, updater settings, and a check
// that the built-in files are complete.
#include <string>

#include "platform/shell.h"

namespace kestro::app {

struct UpdaterSettings {
  std::string endpoint;     // HTTPS address of the update manifest
  std::string publicKey;    // base64 of the minisign public key file
  std::string extraCaFile;  // test builds only: a CA certificate to trust besides the system's
};

struct AppContext {
  platform::AppIdentity identity;
  platform::WindowSpec window;
  UpdaterSettings updater;
};

// Builds the context; throws when the build is unusable (for example no root document).
AppContext buildAppContext();

}  // namespace kestro::app
