#pragma once
// Starting other programs, independent of the window engine.
#include <string>
#include <vector>

namespace kestro::platform {

// Path of the running executable.
std::string currentExecutable();

// Starts a program detached from this process (it outlives us). Returns an empty text on
// success, otherwise the system's reason.
std::string startDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace kestro::platform
