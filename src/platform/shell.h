#pragma once
// The engine-neutral platform layer: one window with a web view, the built-in scheme, the page
// facilities (host calls, host events, alert/confirm), native dialogs and process control.
// A backend (Qt WebEngine here; WebView2 would be another) derives from ShellBase
// (platform/shell_base.h), which implements the bookkeeping below once for every engine.
//
// Each method states its thread and how it fails. "Main thread" is the thread that called run().
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/notifier.h"

namespace kestro::platform {

struct AppIdentity {
  std::string productName;  // "Kestro"
  std::string version;      // "0.3.18"
  std::string publisher;
  std::string description;
  std::string appId;  // names the per-user data folder; never changes between versions
};

struct WindowSpec {
  std::string label;  // "main"
  std::string title;
  int width = 0, height = 0;        // inner size, logical pixels
  int minWidth = 0, minHeight = 0;  // inner size, logical pixels
  std::string firstPage;            // path on the built-in scheme, e.g. "/index.html"
};

// Completes one host call: from any thread, at any time (also after the window has gone, when the
// answer is dropped). Only the first resolve or reject counts; later ones are ignored.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(const std::string& resultJson) = 0;
  virtual void reject(const std::string& message) = 0;
};
using ReplyPtr = std::shared_ptr<Reply>;

// A host command gets its argument object as JSON text ("null" when none).
using CommandHandler = std::function<void(const std::string& argsJson, ReplyPtr reply)>;

enum class CommandThread {
  Main,   // runs at once on the main thread
  Async,  // runs on the task runtime; results and events travel back through the event loop
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Main thread, first of all. Makes this process the user's one running instance of the program
  // and returns true; or, when another instance runs, asks it to bring its window forward and
  // returns false: the caller then ends with status 0 without opening a window. The instance is
  // given up when the process ends, restarts or starts an installer. Throws std::runtime_error
  // when the platform offers no way to tell (no per-user runtime folder).
  virtual bool claimSingleInstance() = 0;
  // Main thread, before run(). A later registration under the same name replaces the earlier.
  // An exception from the handler rejects the call with its text.
  virtual void registerCommand(const std::string& name, CommandThread where, CommandHandler handler) = 0;
  // Any thread. Delivered on the main thread in the order sent; the last event of a channel the
  // page does not listen to yet is held until it does. Never fails; dropped once the shell ends.
  virtual void sendEvent(const std::string& channel, const std::string& payloadJson) = 0;
  // Main thread, before run(). The steps run once, in order, once the window exists.
  virtual void addStartupStep(std::function<void()> step) = 0;
  // Main thread, once. Creates the window and runs the event loop until it closes; returns the
  // exit status. Throws std::runtime_error when the window or web view cannot be made.
  virtual int run(const WindowSpec& window) = 0;

  // Main thread. While allowed, the built-in pages' requests for camera and microphone are granted;
  // otherwise refused. Off at start and again whenever a new document loads. Never fails.
  virtual void allowMediaCapture(bool allowed) = 0;

  // Main thread. The window's title; before run() it is ignored (the window opens with the title given to
  // run()). Never fails.
  virtual void setWindowTitle(const std::string& title) = 0;
  // Main thread. Restores the window if minimised and makes it the active window, as far as the
  // desktop allows; nothing before run(). Never fails.
  virtual void bringWindowForward() = 0;
  // Main thread. The desktop's notifications and launcher count for this program; lives as long
  // as the shell.
  virtual Notifier& notifier() = 0;

  // Process control, any thread. Both shut the window, web view and its profile down in order
  // first, so nothing the page has just stored is lost.
  virtual void exitProcess(int status) = 0;
  virtual void restart() = 0;  // same executable, same arguments
  // Starts an installer package and then ends the process with status 0; on failure returns the
  // system's reason and the program goes on.
  virtual std::string startInstallerAndExit(const std::string& packagePath) = 0;
};

// Builds the backend's shell. Must run before anything else of the backend (the built-in scheme
// is registered here). Throws std::runtime_error when the platform cannot start (no display).
std::unique_ptr<Shell> createShell(const AppIdentity& identity, int& argc, char** argv);

}  // namespace kestro::platform
