#pragma once
// The engine-neutral half of every Shell: command lookup, answering each host call once, holding
// the last event of a channel until the page listens, and the check that only the built-in pages
// reach the host. A backend derives from ShellBase, forwards what its engine reports (a call, a
// listener, a new document) to the handle* methods, and supplies the four *_impl hooks that talk
// to its engine. Nothing here knows an engine, so it is tested without one.
//
// Threads. "Main" is the thread that runs the backend's event loop. Every handle* method and every
// hook marked "main thread" runs there; the bookkeeping has no lock because only that thread
// touches it. sendEvent and Reply may be used from any thread: they hand their work to the main
// thread through postToMain_impl, which keeps the order of posting.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace kestro::platform {

// Whether `url` (as the engine reports it) lies in `origin` ("scheme://host", no port): the same
// scheme and host, then the end of the URL or a '/', '?' or '#'. A port, user name or longer host
// makes it another origin.
bool isInOrigin(std::string_view url, std::string_view origin);

class ShellBase : public Shell {
 public:
  // `builtInOrigin` is the origin whose pages may call the host ("kestro://app").
  explicit ShellBase(std::string builtInOrigin);
  ~ShellBase() override;
  ShellBase(const ShellBase&) = delete;
  ShellBase& operator=(const ShellBase&) = delete;

  // Shell. registerCommand and addStartupStep: main thread, before run(). sendEvent: any thread;
  // events reach the page in the order they were sent.
  void registerCommand(const std::string& name, CommandThread where, CommandHandler handler) override;
  void sendEvent(const std::string& channel, const std::string& payloadJson) override;
  void addStartupStep(std::function<void()> step) override;

  // ---- called by the backend, main thread only ----

  // The page at `callerUrl` calls host command `command`. The answer comes back once, through
  // deliverReply_impl with the same `requestId`: the command's result, or a rejection when the
  // caller is not a built-in page ("host commands are only available to the built-in pages"),
  // the command is unknown ("unknown host command: NAME") or its handler throws (the exception's
  // text). A Main command runs before this returns; an Async one on runAsync_impl. Never throws.
  void handleInvoke(std::string_view callerUrl, int requestId, const std::string& command,
                    const std::string& argsJson);
  // The document at `callerUrl` now listens on `channel`: an event held for it is delivered now.
  // Ignored for pages outside the built-in origin.
  void handleListening(std::string_view callerUrl, const std::string& channel);
  // A new document is loading: it listens on nothing until it says so.
  void handleDocumentChanged();
  // Runs the start-up steps, once, in the order they were added.
  void runStartupSteps();
  bool isBuiltIn(std::string_view url) const { return isInOrigin(url, builtInOrigin_); }

 protected:
  // Stops every later reply and event from reaching the hooks. A backend calls it first thing in
  // its destructor (the hooks are its own and go before this base does); the base calls it too.
  void detachFromEngine();

  // ---- hooks, one engine each ----

  // Any thread: run `task` on the main thread, after every task posted before it. May drop the
  // task once the event loop has ended.
  virtual void postToMain_impl(std::function<void()> task) = 0;
  // Main thread: run `task` on the task runtime (worker threads).
  virtual void runAsync_impl(std::function<void()> task) = 0;
  // Main thread: settle the page's pending call `requestId` (`ok` false: `payload` is the error).
  virtual void deliverReply_impl(int requestId, bool ok, const std::string& payload) = 0;
  // Main thread: hand an event to the page's listeners on `channel`.
  virtual void deliverEvent_impl(const std::string& channel, const std::string& payloadJson) = 0;

 private:
  struct Registered {
    CommandThread where;
    CommandHandler handler;
  };
  // What replies and events that outlive a shell hold: a way back to it while it lives.
  struct Link;
  class OnceReply;

  void deliverEvent(const std::string& channel, const std::string& payloadJson);

  std::string builtInOrigin_;
  std::shared_ptr<Link> link_;
  std::map<std::string, Registered> commands_;
  std::vector<std::function<void()>> startupSteps_;
  bool stepsRan_ = false;
  std::set<std::string> listened_;
  std::map<std::string, std::string> held_;
};

}  // namespace kestro::platform
