#include "host/commands.h"

#include <string>

namespace kestro::host {
namespace {

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

void registerCommands(platform::Shell& shell, const app::AppContext& context) {
  const std::string appInfo = "{\"version\":" + jsonString(context.identity.version) +
                              ",\"name\":" + jsonString(context.identity.productName) + "}";
  shell.registerCommand("app_info", platform::CommandThread::Main,
                        [appInfo](const std::string&, platform::ReplyPtr reply) { reply->resolve(appInfo); });
  shell.registerCommand(
      "check_for_update_now", platform::CommandThread::Async,
      [](const std::string&, platform::ReplyPtr reply) { reply->reject("updates are not available yet"); });
  shell.registerCommand(
      "install_update", platform::CommandThread::Async,
      [](const std::string&, platform::ReplyPtr reply) { reply->reject("updates are not available yet"); });
  shell.registerCommand("restart_now", platform::CommandThread::Main,
                        [&shell](const std::string&, platform::ReplyPtr) { shell.restart(); });
}

void registerLaunchCheck(platform::Shell& /*shell*/, const app::AppContext& /*context*/) {}

}  // namespace kestro::host
