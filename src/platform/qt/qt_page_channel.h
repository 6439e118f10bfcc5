#pragma once
// The object behind the page's host facilities, published to the page over Qt WebChannel. It
// only carries messages: what they mean is decided by the engine-neutral ShellBase.
#include <QObject>
#include <QString>

class QWebEnginePage;

namespace kestro::platform {
class ShellBase;
}

namespace kestro::platform::qt {

class PageChannel : public QObject {
  Q_OBJECT
 public:
  PageChannel(QWebEnginePage* page, ShellBase& shell, QObject* parent = nullptr);

  // From the page: run a host command; the answer comes back as replied(requestId, ...).
  Q_INVOKABLE void invoke(int requestId, const QString& command, const QString& argsJson);
  // From the page: the non-blocking native information box behind `alert`.
  Q_INVOKABLE void alert(const QString& text);
  // From the page: its document now has a listener on the channel.
  Q_INVOKABLE void listening(const QString& channel);

 signals:
  void replied(int requestId, bool ok, const QString& payload);
  void event(const QString& channel, const QString& payloadJson);

 private:
  std::string callerUrl() const;

  QWebEnginePage* page_;
  ShellBase& shell_;
};

}  // namespace kestro::platform::qt
