// The host commands that put the program on the desktop outside its window: notifications, their
// clicks, and the unread count in the title and on the launcher.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "host/commands.h"

namespace kestro::host {
namespace {

constexpr std::size_t kTagMax = 128;

const nlohmann::json* textMember(const nlohmann::json& payload, const char* name) {
  if (!payload.is_object()) return nullptr;
  const auto found = payload.find(name);
  return found != payload.end() && found->is_string() ? &*found : nullptr;
}

std::optional<std::string> tagOf(const nlohmann::json& payload) {
  const nlohmann::json* tag = textMember(payload, "tag");
  if (!tag) return std::nullopt;
  auto text = tag->get<std::string>();
  if (text.empty() || text.size() > kTagMax) return std::nullopt;
  return text;
}

std::optional<platform::Notice> noticeOf(const std::string& args) {
  const auto payload = nlohmann::json::parse(args, nullptr, false);
  const auto tag = tagOf(payload);
  const nlohmann::json* title = textMember(payload, "title");
  const nlohmann::json* body = textMember(payload, "body");
  if (!tag || !title || !body) return std::nullopt;
  platform::Notice notice{*tag, title->get<std::string>(), body->get<std::string>()};
  const auto call = payload.find("call");
  if (call != payload.end()) {
    if (!call->is_boolean()) return std::nullopt;
    if (call->get<bool>()) notice.kind = platform::NoticeKind::Call;
  }
  return notice;
}

}  // namespace

std::string unreadTitle(const std::string& productName, long unread) {
  return unread > 0 ? productName + " (" + std::to_string(unread) + ")" : productName;
}

void registerDesktopCommands(platform::Shell& shell, const app::AppContext& context) {
  shell.notifier().onActivated([&shell](const std::string& tag) {
    shell.bringWindowForward();
    shell.sendEvent(kNotificationChannel, nlohmann::json{{"tag", tag}}.dump());
  });

  shell.registerCommand("notify", platform::CommandThread::Main,
                        [&shell](const std::string& args, platform::ReplyPtr reply) {
                          auto notice = noticeOf(args);
                          if (!notice) return reply->reject(R"(notify takes {"tag", "title", "body"} texts)");
                          shell.notifier().show(*notice, [reply](const std::string& error) {
                            if (error.empty())
                              reply->resolve("null");
                            else
                              reply->reject("notifications unavailable: " + error);
                          });
                        });

  shell.registerCommand("notify_withdraw", platform::CommandThread::Main,
                        [&shell](const std::string& args, platform::ReplyPtr reply) {
                          const auto tag = tagOf(nlohmann::json::parse(args, nullptr, false));
                          if (!tag) return reply->reject(R"(notify_withdraw takes {"tag": text})");
                          shell.notifier().withdraw(*tag);
                          reply->resolve("null");
                        });

  const std::string baseTitle =
      context.window.title.empty() ? context.identity.productName : context.window.title;
  shell.registerCommand("unread_count", platform::CommandThread::Main,
                        [&shell, baseTitle](const std::string& args, platform::ReplyPtr reply) {
                          const auto payload = nlohmann::json::parse(args, nullptr, false);
                          const auto count = payload.is_object() ? payload.find("count") : payload.end();
                          if (!payload.is_object() || count == payload.end() || !count->is_number_integer() ||
                              count->get<long long>() < 0)
                            return reply->reject(R"(unread_count takes {"count": a whole number >= 0})");
                          const long n = static_cast<long>(count->get<long long>());
                          shell.setWindowTitle(unreadTitle(baseTitle, n));
                          shell.notifier().setBadge(n);
                          reply->resolve("null");
                        });
}

}  // namespace kestro::host
