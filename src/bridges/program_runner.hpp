#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace kv {

// System programs are named, found on the search path, and given their
// arguments as a list: no shell ever sees them.

// Runs `program` with standard input empty and its output captured, and waits
// for it to end (at most `time_limit` when one is given; the program is then
// killed and the run fails with `timed_out_text`). The reply is the standard output as UTF-8
// (invalid sequences replaced by U+FFFD), trimmed of white space; a program
// that cannot be started fails with the system's text.
Result<std::string> run_and_wait(const std::string& program, const std::vector<std::string>& args,
                                 std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

// The failure text of a run that was cut short by its time limit.
std::string timed_out_text(const std::string& program);

// Starts `program` with the host's standard streams and does not wait for it
// (it is reaped in the background); fails with the system's text when it
// cannot be started.
Status start_and_forget(const std::string& program, const std::vector<std::string>& args);

}  // namespace kv
