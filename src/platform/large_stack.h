#pragma once
#include <functional>

namespace kestro::platform {

// Runs work on a new thread with an 8 MiB stack and joins it; rethrows what the work threw.
// Throws std::runtime_error("unable to create thread with 8MiB stack") when no such thread can
// be made.
void runOnLargeStack(const std::function<void()>& work);

inline constexpr unsigned long kLargeStackBytes = 8UL * 1024 * 1024;

}  // namespace kestro::platform
