#pragma once
// The object behind the page's host facilities, published to the page over Qt WebChannel.
#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <string>

#include "platform/shell.h"

class QWebEnginePage;
class QThreadPool;

namespace kestro::platform::qt {

struct RegisteredCommand {
  CommandThread where;
  CommandHandler handler;
};

class PageChannel : public QObject {
  Q_OBJECT
 public:
  PageChannel(QWebEnginePage* page, const std::map<std::string, RegisteredCommand>* commands,
              QThreadPool* tasks, QObject* parent = nullptr);

  // From the page: run a host command; the answer comes back as replied(requestId, ...).
  Q_INVOKABLE void invoke(int requestId, const QString& command, const QString& argsJson);
  // From the page: the non-blocking native information box behind `alert`.
  Q_INVOKABLE void alert(const QString& text);

  // Delivers a host event to the page (main thread only).
  void deliverEvent(const QString& channel, const QString& payloadJson);

 signals:
  void replied(int requestId, bool ok, const QString& payload);
  void event(const QString& channel, const QString& payloadJson);

 private:
  bool callerIsBuiltIn() const;

  QWebEnginePage* page_;
  const std::map<std::string, RegisteredCommand>* commands_;
  QThreadPool* tasks_;
};

}  // namespace kestro::platform::qt
