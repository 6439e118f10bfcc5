#pragma once
// One running program per user. The first start holds a lock file and a local socket in the
// user's runtime folder; a later start finds the lock taken, asks the holder over the socket to
// bring its window forward, waits for its answer and ends.
#include <QLocalServer>
#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

namespace kestro::platform::qt {

class SingleInstance {
 public:
  // `appId` names the lock and the socket; the folder is the user's runtime folder.
  explicit SingleInstance(const QString& appId);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Main thread, with the application object made. True: this process is now the instance and
  // `comeForward` runs (on the main thread) each time a later start asks. False: a running
  // instance has acknowledged the request to come forward; this process should end. A holder
  // that is itself ending (a restart, an installer relaunching the program) does not answer, so
  // the claim waits for it to let go, up to a few seconds. Throws std::runtime_error when the
  // lock cannot be made at all (no runtime folder).
  bool claim(std::function<void()> comeForward);

  // Lets go of the lock and the socket, so a program started from here on becomes the instance.
  void release();

 private:
  bool askHolderToComeForward() const;

  QString lockPath_, socketPath_;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace kestro::platform::qt
