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
#include "app/app_context.h"
#include "platform/shell.h"

namespace kestro::host {

inline constexpr char kUpdaterChannel[] = "kestro-updater";

void registerCommands(platform::Shell& shell, const app::AppContext& context);

// The start-up step: one background update check, reported as "idle" when nothing is newer.
void registerLaunchCheck(platform::Shell& shell, const app::AppContext& context);

}  // namespace kestro::host
