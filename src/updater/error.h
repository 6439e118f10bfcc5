#pragma once
// The one error type the updater raises; its text is what the user is shown.
#include <stdexcept>
#include <string>

namespace kestro::updater {

class UpdateError : public std::runtime_error {
 public:
  explicit UpdateError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kestro::updater
