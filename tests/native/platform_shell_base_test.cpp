// The engine-neutral shell bookkeeping, driven through a stand-in engine whose "main thread" is a
// queue the test runs by hand and whose task runtime is a real thread.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell_base.h"

namespace kestro::platform {
namespace {

// Runs done inside show itself, with an empty error string, so no notice is left waiting when show
// returns.
class NoNotifier final : public Notifier {
 public:
  void show(const Notice&, Done done) override { done(""); }
  void withdraw(const std::string&) override {}
  void setBadge(long) override {}
  void onActivated(std::function<void(const std::string&)>) override {}
};

// Plays the engine for ShellBase: the _impl overrides put tasks in a queue, start real threads and
// write deliveries down as strings. A test calls handleInvoke, sendEvent or handleListening, then
// joinWorkers if a command was Async, then runMainLoop, and compares delivered.
class StandInShell final : public ShellBase {
 public:
  StandInShell() : ShellBase("kestro://app") {}
  // Has to happen in this destructor: once the base destructor runs, the members below are gone
  // and virtual calls no longer reach the _impl overrides. The workers are not joined here, and
  // destroying a std::thread that is still joinable ends the program, so a test with Async
  // commands calls joinWorkers first.
  ~StandInShell() override { detachFromEngine(); }

  bool claimSingleInstance() override { return true; }
  void allowMediaCapture(bool) override {}
  void setWindowTitle(const std::string&) override {}
  void bringWindowForward() override {}
  Notifier& notifier() override { return notifier_; }
  int run(const WindowSpec&) override { return 0; }
  void exitProcess(int) override {}
  void restart() override {}
  std::string startInstallerAndExit(const std::string&) override { return {}; }

  // Runs what was posted to the main thread so far, as the event loop would.
  void runMainLoop() {
    // Goes on until the queue is empty, so a task posted by a running task is run in the same
    // call.
    for (;;) {
      std::function<void()> task;
      {
        // Held just while a task is taken out. If it were still held during task(), a task that
        // posts another would lock the same non-recursive mutex again and hang.
        const std::lock_guard<std::mutex> lock(posted->mutex);
        if (posted->tasks.empty()) return;
        task = std::move(posted->tasks.front());
        posted->tasks.pop_front();
      }
      task();
    }
  }
  void joinWorkers() {
    // After this, whatever the workers posted is in the queue. The vector has no lock of its own,
    // so runAsync_impl and this belong on the test's thread.
    for (auto& t : workers) t.join();
    workers.clear();
  }

  struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
  };
  // Outlives the shell, like an event loop that the shell posted into.
  std::shared_ptr<Queue> posted = std::make_shared<Queue>();
  std::vector<std::thread> workers;
  std::vector<std::string> delivered;  // "reply 3 ok RESULT", "event CHANNEL PAYLOAD"
  NoNotifier notifier_;

 protected:
  void postToMain_impl(std::function<void()> task) override {
    const std::lock_guard<std::mutex> lock(posted->mutex);
    posted->tasks.push_back(std::move(task));
  }
  void runAsync_impl(std::function<void()> task) override { workers.emplace_back(std::move(task)); }
  void deliverReply_impl(int id, bool ok, const std::string& payload) override {
    delivered.push_back("reply " + std::to_string(id) + (ok ? " ok " : " error ") + payload);
  }
  void deliverEvent_impl(const std::string& channel, const std::string& payload) override {
    delivered.push_back("event " + channel + " " + payload);
  }
};

constexpr char kPanel[] = "kestro://app/messenger/";

TEST(ShellBase, OnlyTheBuiltInOriginReachesTheHost) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"kestro://app", true},
      {"kestro://app/", true},
      {"kestro://app/messenger/?v=2#top", true},
      {"kestro://app?x", true},
      {"kestro://app:81/", false},
      {"kestro://app.example/", false},
      {"kestro://appx/", false},
      {"kestro://app@evil/", false},
      {"kestro://evil/app/", false},
      {"https://app/", false},
      {"http://127.0.0.1:17700/messenger/", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) {
    // A new shell for each URL, so delivered holds that one call's reply and nothing from the case
    // before.
    StandInShell shell;
    shell.registerCommand("app_info", CommandThread::Main,
                          [](const std::string&, ReplyPtr reply) { reply->resolve("{}"); });
    shell.handleInvoke(url, 1, "app_info", "null");
    shell.runMainLoop();
    // A refused call is still answered under its own id, and the handler's "{}" must not appear.
    EXPECT_EQ(shell.delivered,
              std::vector<std::string>{
                  expected ? "reply 1 ok {}"
                           : "reply 1 error host commands are only available to the built-in pages"})
        << url;
    EXPECT_EQ(shell.isBuiltIn(url), expected) << url;
  }
}

TEST(ShellBase, EveryCallIsAnsweredExactlyOnce) {
  struct Case {
    const char* name;
    CommandThread where;
    // Null means that nothing is registered, and the call below then asks for "rm_rf" instead of
    // "cmd".
    CommandHandler handler;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"unknown command", CommandThread::Main, nullptr, "reply 7 error unknown host command: rm_rf"},
      {"answers twice", CommandThread::Main,
       [](const std::string&, ReplyPtr r) {
         r->resolve("1");
         r->resolve("2");
         r->reject("3");
       },
       "reply 7 ok 1"},
      {"throws on the main thread", CommandThread::Main,
       [](const std::string&, ReplyPtr) { throw std::runtime_error("disk full"); },
       "reply 7 error disk full"},
      {"throws on a worker", CommandThread::Async,
       [](const std::string&, ReplyPtr) { throw std::runtime_error("no network"); },
       "reply 7 error no network"},
      {"rejects, then throws", CommandThread::Async,
       [](const std::string&, ReplyPtr r) {
         r->reject("first");
         throw std::runtime_error("second");
       },
       "reply 7 error first"},
      {"answers from a worker", CommandThread::Async,
       [](const std::string& args, ReplyPtr r) { r->resolve(args); }, "reply 7 ok null"},
  };
  for (const Case& c : cases) {
    StandInShell shell;
    if (c.handler) shell.registerCommand("cmd", c.where, c.handler);
    // The arguments are empty here, yet the handler that echoes them is expected to answer "null":
    // an empty argument string reaches handlers as JSON null.
    shell.handleInvoke(kPanel, 7, c.handler ? "cmd" : "rm_rf", "");
    // Joining comes first, since runMainLoop returns as soon as the queue is empty and could miss
    // an answer that a worker has yet to post.
    shell.joinWorkers();
    shell.runMainLoop();
    EXPECT_EQ(shell.delivered, std::vector<std::string>{c.expected}) << c.name;
  }
}

TEST(ShellBase, AnEventWaitsForItsListenerAndOnlyTheLastIsKept) {
  StandInShell shell;
  shell.sendEvent("kestro-updater", R"({"state":"idle"})");
  shell.sendEvent("kestro-updater", R"({"state":"available"})");
  shell.sendEvent("kestro-other", "1");
  // Shows that the events are held back for want of a listener, not merely still queued.
  shell.runMainLoop();
  EXPECT_TRUE(shell.delivered.empty());

  shell.handleListening("https://evil.example/", "kestro-updater");  // not ours: holds on
  EXPECT_TRUE(shell.delivered.empty());
  // The held event is delivered inside this call, with no turn of the main loop. "idle" was
  // replaced by "available", and "kestro-other" stays held because events are kept per channel.
  shell.handleListening(kPanel, "kestro-updater");
  EXPECT_EQ(shell.delivered, std::vector<std::string>{R"(event kestro-updater {"state":"available"})"});

  // Listening now: events go straight through, in the order sent.
  shell.delivered.clear();
  shell.sendEvent("kestro-updater", "a");
  shell.sendEvent("kestro-updater", "b");
  shell.runMainLoop();
  EXPECT_EQ(shell.delivered, (std::vector<std::string>{"event kestro-updater a", "event kestro-updater b"}));

  // A new document listens on nothing until it says so.
  shell.delivered.clear();
  // Forgets who was listening, so "c" is held like the first events and handed over at the next
  // handleListening.
  shell.handleDocumentChanged();
  shell.sendEvent("kestro-updater", "c");
  shell.runMainLoop();
  EXPECT_TRUE(shell.delivered.empty());
  shell.handleListening(kPanel, "kestro-updater");
  EXPECT_EQ(shell.delivered, std::vector<std::string>{"event kestro-updater c"});
}

TEST(ShellBase, AnswersAndEventsAfterTheShellHasGoneAreDropped) {
  ReplyPtr kept;
  // A second owner of the queue: the shell's own pointer goes with the shell, and the queued task
  // must still be there to run afterwards.
  std::shared_ptr<StandInShell::Queue> loop;
  {
    StandInShell shell;
    loop = shell.posted;
    shell.registerCommand("slow", CommandThread::Main, [&kept](const std::string&, ReplyPtr r) { kept = r; });
    shell.handleInvoke(kPanel, 1, "slow", "null");
    shell.sendEvent("kestro-updater", "queued");  // posted, never run while the shell lives
  }
  kept->resolve("late");                  // must not reach the gone shell
  for (auto& task : loop->tasks) task();  // the loop runs what was queued before the shell went
  // The delivered list went with the shell, so there is nothing left to compare. Getting here
  // without a crash is the result.
  SUCCEED();
}

TEST(ShellBase, StartupStepsRunOnceInOrder) {
  StandInShell shell;
  std::vector<int> ran;
  shell.addStartupStep([&] { ran.push_back(1); });
  shell.addStartupStep([&] { ran.push_back(2); });
  shell.runStartupSteps();
  // The second call must add nothing; if the steps were kept, ran would be {1, 2, 1, 2}.
  shell.runStartupSteps();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace kestro::platform
