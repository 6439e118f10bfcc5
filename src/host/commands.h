#pragma once
// The host commands the page may call, and the launch update check.
//
// app_info              main thread; resolves {"version","name"}.
// check_for_update_now  task runtime; resolves null once its "kestro-updater" event is sent.
// install_update        task runtime; no answer once the installer has started (the process
//                       ends); otherwise rejects with the failing step's text.
// restart_now           main thread; no answer: the program starts again in place of this one.
// media_access          main thread; payload {"allow": true|false}. The call module sends true as
//                       a call starts and false as it ends: camera and microphone requests of the
//                       built-in pages are granted only in between (and never across a reload).
//                       Resolves null; rejects "media_access takes {\"allow\": true|false}" for
//                       any other payload, leaving the setting as it was.
// notify                main thread; payload {"tag": text of 1-128 characters, "title": text,
//                       "body": text, "call": true|false (optional)}. Shows a desktop
//                       notification, or updates the one already showing under the same tag (one
//                       per tag, never stacked). Title and body are plain text, cut to 256 and
//                       1024 bytes. "call" marks a ring, which the desktop keeps until dealt with.
//                       Resolves null once the desktop's notification service has taken it;
//                       rejects "notify takes {\"tag\", \"title\", \"body\"} texts" for any
//                       other payload, or "notifications unavailable: " and the reason when the
//                       service cannot be reached or refuses. Whether to notify at all (window
//                       active, settings, read state) is the page's decision.
// notify_withdraw       main thread; payload {"tag": text}. Takes that tag's notification away if
//                       it shows. Resolves null; rejects "notify_withdraw takes {\"tag\": text}"
//                       for any other payload.
// unread_count          main thread; payload {"count": whole number >= 0}. The window title
//                       becomes "Kestro (N)", or "Kestro" at 0, and the launcher entry shows N
//                       where the desktop shows counts. Resolves null; rejects
//                       "unread_count takes {\"count\": a whole number >= 0}" otherwise.
//
// Event channel "kestro-notification", payload {"tag": text}: the user clicked a notification
// (its default action); the window has already been brought forward.
#include <string>

#include "app/app_context.h"
#include "platform/shell.h"

namespace kestro::host {

inline constexpr char kUpdaterChannel[] = "kestro-updater";
inline constexpr char kNotificationChannel[] = "kestro-notification";

// The window title for `unread` unread messages: "Kestro (3)", or the bare product name at 0.
std::string unreadTitle(const std::string& productName, long unread);

void registerCommands(platform::Shell& shell, const app::AppContext& context);

// notify, notify_withdraw and unread_count, with notification clicks sent on
// "kestro-notification"; registerCommands registers them too.
void registerDesktopCommands(platform::Shell& shell, const app::AppContext& context);

// The start-up step: one background update check, reported as "idle" when nothing is newer.
void registerLaunchCheck(platform::Shell& shell, const app::AppContext& context);

}  // namespace kestro::host
