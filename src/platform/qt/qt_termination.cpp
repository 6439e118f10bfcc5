/*
 * Carries a termination signal into the Qt event loop through a socket pair: the signal handler
 * only writes a byte to one end, and a notifier on the other end reads it and calls exit(0) as
 * ordinary event-loop code.
 */
#include "platform/qt/qt_termination.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

namespace kestro::platform::qt {
namespace {

int gSignalFds[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  (void)!::write(gSignalFds[0], &byte, 1);  // async-signal-safe; the loop does the rest
}

}  // namespace

void quitEventLoopOnTermination(QObject* owner) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalFds[1], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
    char byte;
    (void)!::read(gSignalFds[1], &byte, 1);
    QCoreApplication::exit(0);
  });
  // The handlers go in last, so none can write before the socket pair exists.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace kestro::platform::qt
