#pragma once
#include <string>

namespace kestro::platform::qt {

// Empty when the window system the engine will use can be reached, otherwise why not. Qt itself
// aborts without a usable display; checking first turns that into an ordinary error.
std::string displayProblem();

}  // namespace kestro::platform::qt
