/*
 * Carries out the bridges on macOS by running osascript and open as separate programs. User text
 * travels as script arguments, never spliced into the script source. The biometric scripts answer
 * with a fixed word on standard output, which the bridges compare exactly; run_and_wait has
 * already trimmed the line end.
 */
#include "bridges/macos_bridges.hpp"

#include "bridges/platform_bridges.hpp"
#include "bridges/program_runner.hpp"

namespace kv {

const char* const kBiometricCheckScript =
    "\n"
    "ObjC.import('LocalAuthentication');\n"
    "var ctx = $.LAContext.alloc.init;\n"
    "var err = Ref();\n"
    "var ok = ctx.canEvaluatePolicyError(1, err);\n"
    "ok ? \"true\" : \"false\";\n";

// The answer arrives through a callback, so the script keeps the run loop turning in slices of
// 0.05 seconds until `done` is set.
const char* const kBiometricPromptScript =
    "\n"
    "function run(argv) {\n"
    "  ObjC.import('Foundation');\n"
    "  ObjC.import('LocalAuthentication');\n"
    "  var ctx = $.LAContext.alloc.init;\n"
    "  var err = Ref();\n"
    "  if (!ctx.canEvaluatePolicyError(1, err)) return \"UNAVAILABLE\";\n"
    "  var done = false;\n"
    "  var passed = false;\n"
    "  ctx.evaluatePolicyLocalizedReasonReply(1, argv[0], function (success, error) {\n"
    "    passed = success;\n"
    "    done = true;\n"
    "  });\n"
    "  while (!done) {\n"
    "    $.NSRunLoop.currentRunLoop.runModeBeforeDate($.NSDefaultRunLoopMode, "
    "$.NSDate.dateWithTimeIntervalSinceNow(0.05));\n"
    "  }\n"
    "  return passed ? \"SUCCESS\" : \"FAILED\";\n"
    "}\n";

// Items count from 1: the title must be passed before the body.
const char* const kNotificationScript =
    "\n"
    "on run argv\n"
    "    set notifTitle to item 1 of argv\n"
    "    set notifBody to item 2 of argv\n"
    "    display notification notifBody with title notifTitle sound name \"Glass\"\n"
    "end run\n";

PlatformBridges macos_bridges() {
  PlatformBridges bridges;
  bridges.biometric_available = [] {
    auto out = run_and_wait("osascript", {"-l", "JavaScript", "-e", kBiometricCheckScript}, kAvailabilityTimeLimit);
    return out && out.value() == "true";
  };
  // No time limit is given, so this waits as long as the prompt stays open. "UNAVAILABLE" and
  // "FAILED" both become false.
  bridges.biometric_prompt = [](const std::string& reason) -> Result<bool> {
    auto out = run_and_wait("osascript", {"-l", "JavaScript", "-e", kBiometricPromptScript, reason});
    if (!out) return Result<bool>::failure(out.error());
    return out.value() == "SUCCESS";
  };
  bridges.notify = [](const std::string& title, const std::string& body) {
    start_and_forget("osascript", {"-e", kNotificationScript, title, body});
  };
  bridges.open_url = [](const std::string& url) { return start_and_forget("open", {url}); };
  return bridges;
}

}  // namespace kv
