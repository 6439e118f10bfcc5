#pragma once
// Payloads of the "kestro-updater" events, as compact JSON with their members in a fixed order.
#include <cstdint>
#include <optional>
#include <string>

namespace kestro::updater::events {

std::string idle();
std::string upToDate(const std::string& current);
std::string available(const std::string& version, const std::string& current,
                      const std::optional<std::string>& notes);
std::string downloading(const std::string& version, std::uint64_t done, std::uint64_t total);
std::string ready(const std::string& version);
std::string failed(const std::string& message);

}  // namespace kestro::updater::events
