#pragma once
#include <QObject>

namespace kestro::platform::qt {

// Turns SIGTERM, SIGINT and SIGHUP into an orderly end of the event loop, so a session logout or
// a `kill` shuts the web view down like closing the window does and the page's storage is kept.
void quitEventLoopOnTermination(QObject* owner);

}  // namespace kestro::platform::qt
