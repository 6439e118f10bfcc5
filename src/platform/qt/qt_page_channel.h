#pragma once
// The object behind the page's host facilities, published to the page over Qt WebChannel.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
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
  // From the page: its document now has a listener on the channel.
  Q_INVOKABLE void listening(const QString& channel);

  // Delivers a host event to the page (main thread only). The last event of a channel that the
  // current document does not listen to yet is held and delivered when it starts listening, so
  // the launch update check's answer is not lost when it beats the page's start-up.
  void deliverEvent(const QString& channel, const QString& payloadJson);
  // A new document replaces the page's listeners.
  void documentChanged();

 signals:
  void replied(int requestId, bool ok, const QString& payload);
  void event(const QString& channel, const QString& payloadJson);

 private:
  bool callerIsBuiltIn() const;

  QWebEnginePage* page_;
  const std::map<std::string, RegisteredCommand>* commands_;
  QThreadPool* tasks_;
  QSet<QString> listened_;
  QHash<QString, QString> held_;
};

}  // namespace kestro::platform::qt
