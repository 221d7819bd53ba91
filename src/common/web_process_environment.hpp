#pragma once

#include <string>
#include <vector>

namespace kv {

// Sets an environment variable meant for the host's own web process, which
// inherits it, unless the user has set it already. Call it before the host
// starts any thread, since it changes the environment.
void set_for_web_process(const char* name, const char* value);

// The host's environment as "NAME=value" entries, without the variables set
// above: the programs the host starts see the user's environment.
std::vector<std::string> environment_for_programs();

}  // namespace kv
