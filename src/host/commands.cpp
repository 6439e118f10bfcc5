#include "host/commands.h"

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "updater/update_service.h"

namespace kestro::host {
namespace {

updater::UpdaterConfig updaterConfig(const app::AppContext& context,
                                     const std::atomic<bool>* cancel = nullptr) {
  updater::UpdaterConfig config;
  config.endpoint = context.updater.endpoint;
  config.publicKey = context.updater.publicKey;
  config.extraCaFile = context.updater.extraCaFile;
  config.currentVersion = context.identity.version;
  config.cancel = cancel;
  return config;
}

std::shared_ptr<updater::UpdateService> makeService(platform::Shell& shell, updater::UpdaterConfig config) {
  return std::make_shared<updater::UpdateService>(
      std::move(config), [&shell](const std::string& payload) { shell.sendEvent(kUpdaterChannel, payload); },
      [&shell](const std::string& packagePath) { return shell.startInstallerAndExit(packagePath); });
}

// The launch check's thread. Ending it (when the shell lets go of its start-up steps) abandons a
// check that is still running and waits the moment it takes to stop.
class LaunchCheck {
 public:
  LaunchCheck(platform::Shell& shell, const app::AppContext& context)
      : service_(makeService(shell, updaterConfig(context, &cancel_))) {}
  LaunchCheck(const LaunchCheck&) = delete;
  LaunchCheck& operator=(const LaunchCheck&) = delete;
  ~LaunchCheck() {
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void start() {
    if (thread_.joinable()) return;  // once per start
    thread_ = std::thread([service = service_] {
      service->removeOldPackages();
      service->checkAndReport(false);
    });
  }

 private:
  std::atomic<bool> cancel_{false};
  std::shared_ptr<updater::UpdateService> service_;
  std::thread thread_;
};

}  // namespace

void registerCommands(platform::Shell& shell, const app::AppContext& context) {
  nlohmann::ordered_json info;
  info["version"] = context.identity.version;
  info["name"] = context.identity.productName;
  const std::string appInfo = info.dump();
  shell.registerCommand("app_info", platform::CommandThread::Main,
                        [appInfo](const std::string&, platform::ReplyPtr reply) { reply->resolve(appInfo); });

  // Each run makes its own updater and checks afresh; runs share nothing.
  const auto service = makeService(shell, updaterConfig(context));
  shell.registerCommand("check_for_update_now", platform::CommandThread::Async,
                        [service](const std::string&, platform::ReplyPtr reply) {
                          service->checkAndReport(true);
                          reply->resolve("null");
                        });
  shell.registerCommand("install_update", platform::CommandThread::Async,
                        [service](const std::string&, platform::ReplyPtr reply) {
                          // Once the installer has started the process is ending: no answer.
                          if (auto error = service->install()) reply->reject(*error);
                        });
  shell.registerCommand("restart_now", platform::CommandThread::Main,
                        [&shell](const std::string&, platform::ReplyPtr) { shell.restart(); });
  shell.registerCommand("media_access", platform::CommandThread::Main,
                        [&shell](const std::string& args, platform::ReplyPtr reply) {
                          const auto payload = nlohmann::json::parse(args, nullptr, false);
                          const auto allow = payload.is_object() ? payload.find("allow") : payload.end();
                          if (!payload.is_object() || allow == payload.end() || !allow->is_boolean())
                            return reply->reject(R"(media_access takes {"allow": true|false})");
                          shell.allowMediaCapture(allow->get<bool>());
                          reply->resolve("null");
                        });
  registerDesktopCommands(shell, context);
}

void registerLaunchCheck(platform::Shell& shell, const app::AppContext& context) {
  auto check = std::make_shared<LaunchCheck>(shell, context);
  shell.addStartupStep([check] { check->start(); });
}

}  // namespace kestro::host
