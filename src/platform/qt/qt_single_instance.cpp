#include "platform/qt/qt_single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <stdexcept>

namespace kestro::platform::qt {
namespace {

constexpr char kRequest[] = "come-forward\n";
constexpr char kAnswer[] = "ok\n";
constexpr int kClaimMs = 10000;  // how long a start waits for an ending holder to let go
constexpr int kAnswerMs = 3000;  // how long a holder may take to answer (its start-up included)

}  // namespace

SingleInstance::SingleInstance(const QString& appId) {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty() || !QDir().mkpath(dir))
    throw std::runtime_error("no runtime folder for the instance lock");
  lockPath_ = dir + "/" + appId + ".lock";
  socketPath_ = dir + "/" + appId + ".instance";
}

SingleInstance::~SingleInstance() { release(); }

bool SingleInstance::claim(std::function<void()> comeForward) {
  auto lock = std::make_unique<QLockFile>(lockPath_);
  lock->setStaleLockTime(0);  // stale only when its process is gone, however old
  const QDeadlineTimer deadline(kClaimMs);
  while (!lock->tryLock(0)) {
    if (lock->error() == QLockFile::PermissionError || lock->error() == QLockFile::UnknownError)
      throw std::runtime_error("cannot create the instance lock " + lockPath_.toStdString());
    if (askHolderToComeForward()) return false;
    // No answer: the holder is ending. Once its deadline passes it is taken as stuck, and this
    // start ends rather than open a second engine on the same profile.
    if (deadline.hasExpired()) return false;
    QThread::msleep(100);
  }
  lock_ = std::move(lock);

  QLocalServer::removeServer(socketPath_);  // a socket file left by a holder that crashed
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath_))
    throw std::runtime_error("cannot listen on " + socketPath_.toStdString() + ": " +
                             server_->errorString().toStdString());
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                   [server = server_.get(), comeForward = std::move(comeForward)] {
                     while (QLocalSocket* socket = server->nextPendingConnection()) {
                       QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                       QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, comeForward] {
                         if (!socket->canReadLine()) return;
                         // Only the one request exists; anything else is ignored.
                         if (socket->readLine(64) == kRequest) {
                           comeForward();
                           socket->write(kAnswer);
                         }
                         socket->disconnectFromServer();
                       });
                     }
                   });
  return true;
}

bool SingleInstance::askHolderToComeForward() const {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(kAnswerMs)) return false;
  socket.write(kRequest);
  if (!socket.waitForBytesWritten(kAnswerMs)) return false;
  const QDeadlineTimer deadline(kAnswerMs);
  while (!socket.canReadLine()) {
    if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
      return false;
  }
  return socket.readLine(64) == kAnswer;
}

void SingleInstance::release() {
  if (server_) server_->close();
  server_.reset();
  if (lock_) lock_->unlock();
  lock_.reset();
}

}  // namespace kestro::platform::qt
