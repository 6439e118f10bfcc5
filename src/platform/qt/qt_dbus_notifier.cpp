#include "platform/qt/qt_dbus_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QVariantMap>

#include "platform/notice_text.h"

namespace kestro::platform::qt {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A service that does not answer within this time is taken as absent.
constexpr int kCallTimeoutMs = 5000;

QString fromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// An object path made of the application id: "com.ostravelle.kestro" → "/com/ostravelle/kestro".
QString launcherPathOf(const QString& appId) {
  QString path;
  for (const QString& part : appId.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
    QString clean;
    for (QChar c : part) clean += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QLatin1Char('_');
    path += QLatin1Char('/') + clean;
  }
  return path.isEmpty() ? QStringLiteral("/kestro") : path;
}

}  // namespace

DbusNotifier::DbusNotifier(const std::string& appId, const std::string& appName, QObject* parent)
    : QObject(parent),
      appId_(fromUtf8(appId)),
      appName_(fromUtf8(appName)),
      launcherPath_(launcherPathOf(appId_)) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Naming the service means only its owner's signals arrive, not another client's look-alikes.
  bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
              SLOT(actionInvoked(uint, QString)));
  bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
              SLOT(notificationClosed(uint, uint)));
  // Another service taking the name (the desktop's daemon restarted or replaced) may read markup
  // differently: its capabilities are asked again.
  auto* watcher = new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { readsMarkup_.reset(); });
}

void DbusNotifier::onActivated(std::function<void(const std::string& tag)> activated) {
  activated_ = std::move(activated);
}

void DbusNotifier::show(const Notice& notice, Done done) {
  Slot& slot = slots_[notice.tag];
  slot.withdrawn = false;
  if (slot.waiting) {
    // The notice queued before this one is replaced before it was ever sent: it is answered as
    // shown, since what it carried is now on screen in its newer form.
    if (slot.next) slot.next->done("");
    slot.next = Queued{notice, std::move(done)};
    return;
  }
  send(notice.tag, slot, notice, std::move(done));
}

void DbusNotifier::send(const std::string& tag, Slot& slot, const Notice& notice, Done done) {
  if (!QDBusConnection::sessionBus().isConnected()) {
    slots_.erase(tag);
    return done("no session bus");
  }
  slot.waiting = true;
  withCapabilities([this, tag, notice, done = std::move(done)] { notify(tag, notice, done); });
}

void DbusNotifier::withCapabilities(std::function<void()> then) {
  if (readsMarkup_) return then();
  waitingForCapabilities_.push_back(std::move(then));
  if (waitingForCapabilities_.size() > 1) return;  // already asked
  QDBusMessage ask =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
  auto* watcher =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QStringList> reply = *w;
    // A service that does not say is taken to read markup: escaped text at worst shows its
    // entities, while markup sent to one that reads it would show as markup.
    readsMarkup_ = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
    std::vector<std::function<void()>> waiting;
    waiting.swap(waitingForCapabilities_);
    for (auto& then : waiting) then();
  });
}

void DbusNotifier::notify(const std::string& tag, const Notice& notice, Done done) {
  auto found = slots_.find(tag);
  if (found == slots_.end()) return done("");
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), appId_);
  const bool call = notice.kind == NoticeKind::Call;
  hints.insert(QStringLiteral("category"),
               call ? QStringLiteral("call.incoming") : QStringLiteral("im.received"));
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(call ? 2 : 1));
  notify << appName_ << found->second.id << appId_ << fromUtf8(cutUtf8(notice.title, kNoticeTitleMax))
         << fromUtf8(noticeBody(notice.body, readsMarkup_.value_or(true)))
         << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << qint32(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, tag, done = std::move(done)](QDBusPendingCallWatcher* w) { answered(tag, w, done); });
}

void DbusNotifier::answered(const std::string& tag, QDBusPendingCallWatcher* watcher, Done done) {
  watcher->deleteLater();
  const QDBusPendingReply<uint> reply = *watcher;
  auto found = slots_.find(tag);
  if (found == slots_.end()) return done("");
  Slot& slot = found->second;
  slot.waiting = false;
  if (reply.isError()) {
    done(reply.error().message().toStdString());
  } else {
    if (slot.id != 0 && slot.id != reply.value()) tagOfId_.erase(slot.id);
    slot.id = reply.value();
    tagOfId_[slot.id] = tag;
    done("");
  }
  if (slot.withdrawn) {
    // Withdrawn while the service was still answering: take it away now that its id is known.
    if (slot.id != 0) close(slot.id);
    tagOfId_.erase(slot.id);
    slots_.erase(found);
    return;
  }
  if (slot.next) {
    Queued next = std::move(*slot.next);
    slot.next.reset();
    send(tag, slot, next.notice, std::move(next.done));
  }
}

void DbusNotifier::withdraw(const std::string& tag) {
  auto found = slots_.find(tag);
  if (found == slots_.end()) return;
  Slot& slot = found->second;
  if (slot.next) {
    slot.next->done("");
    slot.next.reset();
  }
  if (slot.waiting) {
    slot.withdrawn = true;
    return;
  }
  if (slot.id != 0) {
    close(slot.id);
    tagOfId_.erase(slot.id);
  }
  slots_.erase(found);
}

void DbusNotifier::close(uint id) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
  call << id;
  QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs);
}

void DbusNotifier::setBadge(long count) {
  if (count < 0) count = 0;
  if (count == badge_) return;
  badge_ = count;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage update = QDBusMessage::createSignal(
      launcherPath_, QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(count));
  properties.insert(QStringLiteral("count-visible"), count > 0);
  update << QStringLiteral("application://%1.desktop").arg(appId_) << properties;
  bus.send(update);
}

void DbusNotifier::actionInvoked(uint id, const QString& actionKey) {
  const auto found = tagOfId_.find(id);
  if (found == tagOfId_.end() || actionKey != QLatin1String("default")) return;
  const std::string tag = found->second;
  if (activated_) activated_(tag);
}

void DbusNotifier::notificationClosed(uint id, uint) {
  const auto found = tagOfId_.find(id);
  if (found == tagOfId_.end()) return;
  // Gone from the screen: the tag's next notice makes a new notification.
  const auto slot = slots_.find(found->second);
  if (slot != slots_.end() && !slot->second.waiting) slots_.erase(slot);
  tagOfId_.erase(found);
}

}  // namespace kestro::platform::qt
