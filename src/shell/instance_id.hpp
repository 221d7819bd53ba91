#pragma once

#include <optional>
#include <string>

namespace kv {

// The name the one running instance holds on the session bus: the
// application identifier. A test build lets an automated launch name its own
// instance (`instance`, from KV_TEST_INSTANCE), so a test can drive two
// windows at once; an invalid name is ignored.
std::string application_bus_id(const std::string& identifier, bool automation,
                               const std::optional<std::string>& instance);

}  // namespace kv
