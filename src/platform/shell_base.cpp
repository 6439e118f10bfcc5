/*
 * Connects page calls and host events to an engine's hooks. A call enters through handleInvoke,
 * which checks the caller, finds the command and runs its handler with a OnceReply; the answer is
 * posted to the main thread and ends in deliverReply_impl. Events take the same posted route, then
 * go to the page or wait in held_ until handleListening asks for them. Replies and posted tasks
 * share a Link rather than owning the shell, so clearing its pointer cuts them all off.
 */
#include "platform/shell_base.h"

#include <atomic>
#include <exception>
#include <mutex>

namespace kestro::platform {

bool isInOrigin(std::string_view url, std::string_view origin) {
  if (origin.empty() || url.substr(0, origin.size()) != origin) return false;
  if (url.size() == origin.size()) return true;
  const char next = url[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

// Written on the main thread under the lock; read under the lock elsewhere, and freely on the
// main thread, which is the only writer.
struct ShellBase::Link {
  std::mutex mutex;
  ShellBase* shell = nullptr;
};

class ShellBase::OnceReply final : public Reply {
 public:
  OnceReply(std::shared_ptr<Link> link, int requestId) : link_(std::move(link)), requestId_(requestId) {}
  void resolve(const std::string& resultJson) override { send(true, resultJson); }
  void reject(const std::string& message) override { send(false, message); }

 private:
  void send(bool ok, const std::string& payload) {
    if (done_.exchange(true)) return;  // a call is answered once; later answers are dropped
    const int id = requestId_;
    // The posted task keeps the link alive; the link says whether the shell still is.
    std::shared_ptr<Link> link = link_;
    // Held across the post as well as the check: detachFromEngine needs this mutex, so the shell
    // cannot be torn down between the two.
    const std::lock_guard<std::mutex> lock(link->mutex);
    if (!link->shell) return;
    link->shell->postToMain_impl([link, id, ok, payload] {
      if (link->shell) link->shell->deliverReply_impl(id, ok, payload);
    });
  }

  std::shared_ptr<Link> link_;
  int requestId_;
  std::atomic<bool> done_{false};
};

ShellBase::ShellBase(std::string builtInOrigin)
    : builtInOrigin_(std::move(builtInOrigin)), link_(std::make_shared<Link>()) {
  link_->shell = this;
}

ShellBase::~ShellBase() { detachFromEngine(); }

void ShellBase::detachFromEngine() {
  const std::lock_guard<std::mutex> lock(link_->mutex);
  link_->shell = nullptr;
}

void ShellBase::registerCommand(const std::string& name, CommandThread where, CommandHandler handler) {
  commands_[name] = Registered{where, std::move(handler)};
}

void ShellBase::addStartupStep(std::function<void()> step) { startupSteps_.push_back(std::move(step)); }

void ShellBase::runStartupSteps() {
  if (stepsRan_) return;
  // Set before the loop, so a step that leads back here cannot start the steps again.
  stepsRan_ = true;
  for (const auto& step : startupSteps_) step();
}

void ShellBase::sendEvent(const std::string& channel, const std::string& payloadJson) {
  std::shared_ptr<Link> link = link_;
  const std::lock_guard<std::mutex> lock(link->mutex);
  if (!link->shell) return;
  link->shell->postToMain_impl([link, channel, payloadJson] {
    if (link->shell) link->shell->deliverEvent(channel, payloadJson);
  });
}

void ShellBase::deliverEvent(const std::string& channel, const std::string& payloadJson) {
  // The last event of a channel nobody listens to yet is held, so the launch update check's
  // answer is not lost when it beats the page's start-up.
  if (listened_.count(channel) == 0) {
    // Overwrites: if "1" and then "2" arrive unheard, only "2" is kept.
    held_[channel] = payloadJson;
    return;
  }
  deliverEvent_impl(channel, payloadJson);
}

void ShellBase::handleInvoke(std::string_view callerUrl, int requestId, const std::string& command,
                             const std::string& argsJson) {
  auto reply = std::make_shared<OnceReply>(link_, requestId);
  if (!isBuiltIn(callerUrl)) return reply->reject("host commands are only available to the built-in pages");
  const auto it = commands_.find(command);
  if (it == commands_.end()) return reply->reject("unknown host command: " + command);
  // A copy, so an async run keeps its handler even if the name is registered again meanwhile.
  const CommandHandler handler = it->second.handler;
  const std::string args = argsJson.empty() ? std::string("null") : argsJson;
  auto run = [handler, args, reply] {
    try {
      handler(args, reply);
    } catch (const std::exception& e) {
      // Has no effect if the handler had already answered before throwing, since OnceReply takes
      // the first answer only.
      reply->reject(e.what());
    } catch (...) {
      reply->reject("the host command failed");
    }
  };
  if (it->second.where == CommandThread::Main)
    run();
  else
    runAsync_impl(std::move(run));
}

void ShellBase::handleListening(std::string_view callerUrl, const std::string& channel) {
  if (!isBuiltIn(callerUrl)) return;
  listened_.insert(channel);
  const auto it = held_.find(channel);
  if (it == held_.end()) return;
  const std::string payload = std::move(it->second);
  // Erased before delivery, so a held event is handed over once and a second listener call finds
  // nothing.
  held_.erase(it);
  deliverEvent_impl(channel, payload);
}

// held_ stays: an event still waiting goes to the next document that listens.
void ShellBase::handleDocumentChanged() { listened_.clear(); }

}  // namespace kestro::platform
