#pragma once
// What the program shows of itself outside its window: desktop notifications and the count on its
// launcher entry. The Qt backend speaks to the desktop's notification service over the session
// D-Bus (platform/qt/qt_dbus_notifier.*); a Windows backend would raise toasts and set the
// taskbar overlay instead, behind the same interface.
#include <functional>
#include <string>

namespace kestro::platform {

enum class NoticeKind {
  Message,  // a new message: shown for a while, then kept in the desktop's list
  Call,     // a ring: urgent, stays until dealt with where the desktop supports it
};

struct Notice {
  std::string tag;    // one notification per tag: showing a tag again updates it in place
  std::string title;  // plain text
  std::string body;   // plain text (never read as markup)
  NoticeKind kind = NoticeKind::Message;
};

class Notifier {
 public:
  // Empty when the desktop took the notification; otherwise why it could not be shown.
  using Done = std::function<void(const std::string& error)>;
  virtual ~Notifier() = default;

  // Main thread. Shows `notice`, or updates the notification its tag shows already. `done` runs
  // once, on the main thread, when the desktop has answered (also when a newer notice of the same
  // tag took its place before it was sent).
  virtual void show(const Notice& notice, Done done) = 0;
  // Main thread. Takes the tag's notification away, if one shows; never fails.
  virtual void withdraw(const std::string& tag) = 0;
  // Main thread. The number on the program's launcher entry; 0 hides it. Desktops without
  // launcher counts ignore it; never fails.
  virtual void setBadge(long count) = 0;
  // Main thread, before run(). `activated` runs on the main thread with the tag of a notification
  // the user clicked (its default action).
  virtual void onActivated(std::function<void(const std::string& tag)> activated) = 0;
};

}  // namespace kestro::platform
