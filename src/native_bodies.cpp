#include "native_bodies.hpp"

namespace kv {

CommandBodies native_command_bodies() { return unavailable_bodies(); }

}  // namespace kv
