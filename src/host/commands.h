#pragma once
// The four host commands the page may call, and the launch update check.
#include "app/app_context.h"
#include "platform/shell.h"

namespace kestro::host {

inline constexpr char kUpdaterChannel[] = "kestro-updater";

void registerCommands(platform::Shell& shell, const app::AppContext& context);

// The start-up step: one background update check, reported as "idle" when nothing is newer.
void registerLaunchCheck(platform::Shell& shell, const app::AppContext& context);

}  // namespace kestro::host
