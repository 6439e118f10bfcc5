/*
 * Stands in for the real window so that a test can run command handlers directly and look at what
 * they asked for. registerCommand keeps handlers by name, and call or callLater runs one on the
 * calling thread with a RecordingReply that writes into a shared Answer. Notices pile up with
 * their callbacks until the notifier's answer runs them. Events may come from a background thread,
 * so wait with waitForEvents before reading them.
 */
#pragma once
// A platform shell for the host command tests: records what the commands asked of the window, the
// notifier and the event channels, and calls commands as the page would.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell.h"

namespace kestro::host {

// Both flags false means that no answer has come yet.
struct Answer {
  bool resolved = false, rejected = false;
  std::string text;
};

// Each answer replaces the whole Answer, so a test sees the last one given.
class RecordingReply : public platform::Reply {
 public:
  explicit RecordingReply(std::shared_ptr<Answer> answer) : answer_(std::move(answer)) {}
  void resolve(const std::string& json) override { *answer_ = {true, false, json}; }
  void reject(const std::string& message) override { *answer_ = {false, true, message}; }

 private:
  std::shared_ptr<Answer> answer_;
};

// Notices are answered when the test says so (`answer`), as a notification service does later.
class RecordingNotifier : public platform::Notifier {
 public:
  void show(const platform::Notice& notice, Done done) override {
    shown.push_back(notice);
    pending.push_back(std::move(done));
  }
  void withdraw(const std::string& tag) override { withdrawn.push_back(tag); }
  void setBadge(long count) override { badges.push_back(count); }
  void onActivated(std::function<void(const std::string&)> activated) override {
    click = std::move(activated);
  }

  void answer(const std::string& error = "") {
    // Gives the same error to each waiting notice. A callback must not call show, which would push
    // onto pending while this loop walks it.
    for (auto& done : pending) done(error);
    pending.clear();
  }

  std::vector<platform::Notice> shown;
  std::vector<Done> pending;
  std::vector<std::string> withdrawn;
  std::vector<long> badges;
  std::function<void(const std::string&)> click;
};

class RecordingShell : public platform::Shell {
 public:
  void registerCommand(const std::string& name, platform::CommandThread where,
                       platform::CommandHandler handler) override {
    // The thread is noted for tests to check but not acted on: callLater runs Async handlers on
    // the caller's thread too. Registering a name again replaces its handler.
    commands[name] = {where, std::move(handler)};
  }
  void sendEvent(const std::string& channel, const std::string& payload) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(channel + " " + payload);
    changed.notify_all();
  }
  void addStartupStep(std::function<void()> step) override { steps.push_back(std::move(step)); }
  bool claimSingleInstance() override { return true; }
  void allowMediaCapture(bool allowed) override { mediaAllowed.push_back(allowed); }
  void setWindowTitle(const std::string& title) override { titles.push_back(title); }
  void bringWindowForward() override { ++broughtForward; }
  platform::Notifier& notifier() override { return notices; }
  int run(const platform::WindowSpec&) override { return 0; }
  void exitProcess(int) override {}
  void restart() override { ++restarts; }
  std::string startInstallerAndExit(const std::string& path) override {
    installers.push_back(path);
    // Returns instead of ending the process, so the test goes on and can inspect installers.
    return "";
  }

  // The answer as it stands when the command returns.
  Answer call(const std::string& name, const std::string& args = "null") { return *callLater(name, args); }
  // The answer, also when it comes later.
  std::shared_ptr<Answer> callLater(const std::string& name, const std::string& args = "null") {
    auto answer = std::make_shared<Answer>();
    // Throws std::out_of_range for a name that was not registered. The reply shares the Answer, so
    // a handler may keep it and answer after this returns.
    commands.at(name).second(args, std::make_shared<RecordingReply>(answer));
    return answer;
  }
  bool waitForEvents(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is checked before waiting as well, so events sent earlier count. False means
    // fewer than n had come when the limit passed.
    return changed.wait_for(lock, limit, [&] { return events.size() >= n; });
  }

  std::map<std::string, std::pair<platform::CommandThread, platform::CommandHandler>> commands;
  // Kept, not run; tests call them by index. Clear this before the shell goes if a step owns
  // running work, since members declared later, mutex among them, are destroyed first.
  std::vector<std::function<void()>> steps;
  std::vector<std::string> events, installers;
  int restarts = 0;
  std::vector<bool> mediaAllowed;
  std::vector<std::string> titles;
  int broughtForward = 0;
  RecordingNotifier notices;
  std::mutex mutex;
  std::condition_variable changed;
};

}  // namespace kestro::host
