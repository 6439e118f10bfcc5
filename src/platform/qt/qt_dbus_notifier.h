#pragma once
// Notifications and the launcher count on a freedesktop desktop, over the session D-Bus:
// org.freedesktop.Notifications for notifications (one per tag, updated through replaces_id) and
// the com.canonical.Unity.LauncherEntry "Update" signal for the count, which docks and task bars
// that show counts (Plasma, Dash to Dock, Unity) read. Without a session bus or a notification
// service, show() reports why and the rest does nothing.
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifier.h"

class QDBusPendingCallWatcher;

namespace kestro::platform::qt {

class DbusNotifier final : public QObject, public Notifier {
  Q_OBJECT
 public:
  // `appId` names the .desktop entry ("<appId>.desktop") and the icon; `appName` is shown as the
  // sender of the notifications.
  DbusNotifier(const std::string& appId, const std::string& appName, QObject* parent = nullptr);

  void show(const Notice& notice, Done done) override;
  void withdraw(const std::string& tag) override;
  void setBadge(long count) override;
  void onActivated(std::function<void(const std::string& tag)> activated) override;

 private slots:
  void actionInvoked(uint id, const QString& actionKey);
  void notificationClosed(uint id, uint reason);

 private:
  struct Queued {
    Notice notice;
    Done done;
  };
  // The notification one tag shows. While the service has not yet answered a Notify (so the id is
  // not known), a newer notice waits in `next` rather than becoming a second notification.
  struct Slot {
    uint id = 0;
    bool waiting = false;
    bool withdrawn = false;
    std::optional<Queued> next;
  };

  void send(const std::string& tag, Slot& slot, const Notice& notice, Done done);
  void notify(const std::string& tag, const Notice& notice, Done done);
  void answered(const std::string& tag, QDBusPendingCallWatcher* watcher, Done done);
  void close(uint id);
  // Runs `then` once the service's capabilities are known (asked once, again after the service
  // changed hands).
  void withCapabilities(std::function<void()> then);

  QString appId_, appName_, launcherPath_;
  std::map<std::string, Slot> slots_;
  std::map<uint, std::string> tagOfId_;
  std::function<void(const std::string&)> activated_;
  long badge_ = -1;
  // Whether the service reads bodies as markup ("body-markup"); unknown until it has answered.
  std::optional<bool> readsMarkup_;
  std::vector<std::function<void()>> waitingForCapabilities_;
};

}  // namespace kestro::platform::qt
