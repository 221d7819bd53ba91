/*
 * Tests how the bridges start system programs and read their answers, without touching the real
 * ones. FakePrograms makes a temporary directory the whole PATH, and fake() puts shell scripts
 * there under the names the bridges call. A script records its arguments, which args_of() reads
 * back, and prints a canned output that the bridge must interpret. Removing a script stands for a
 * program that is not installed. The remaining tests cover the environment passed to programs and
 * the two text-cleaning functions.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bridges/bridge_commands.hpp"
#include "bridges/desktop_notification.hpp"
#include "bridges/macos_bridges.hpp"
#include "bridges/platform_bridges.hpp"
#include "bridges/program_runner.hpp"
#include "common/web_process_environment.hpp"

namespace kv {
namespace {

using Args = std::vector<std::string>;

// Fake system programs in a directory that is the whole search path: each
// records its arguments (NUL-separated) and prints what the test gave it.
class FakePrograms : public ::testing::Test {
 protected:
  // With PATH reduced to this directory, a program the test did not fake cannot be found. That is
  // why the scripts call their own tools by full path.
  void SetUp() override {
    char tmpl[] = "/tmp/kv-bridges-test-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    ::setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }

  // The output lives in a separate file, so any bytes can be printed without shell quoting. The
  // arguments are written to a temporary name and then renamed, so a waiting args_of() never sees
  // a half-written list. They are recorded before the sleep, and the output comes after it.
  void fake(const std::string& name, const std::string& output, int sleep_seconds = 0) {
    std::ofstream(dir_ / (name + ".out"), std::ios::binary) << output;
    auto script = dir_ / name;
    std::ofstream(script) << "#!/bin/sh\n"
                          << "for arg in \"$@\"; do printf '%s\\0' \"$arg\"; done > \"$0.args.tmp\"\n"
                          << "/bin/mv \"$0.args.tmp\" \"$0.args\"\n"
                          << (sleep_seconds ? "/bin/sleep " + std::to_string(sleep_seconds) + "\n" : "")
                          << "/bin/cat \"$0.out\"\n";
    ::chmod(script.c_str(), 0755);
  }

  // The arguments the program was started with; nothing when it never ran.
  // Programs started without waiting get a few seconds to show up.
  std::optional<Args> args_of(const std::string& name, bool wait = false) {
    auto file = dir_ / (name + ".args");
    // At most 100 rounds of 50 ms, so about 5 seconds. Without `wait` the file is checked once.
    for (int i = 0; wait && i < 100 && !std::filesystem::exists(file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!std::filesystem::exists(file)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Every argument ends in a NUL, so an empty one survives, even as the last. A program started
    // without arguments leaves an empty file and yields an empty list, which differs from nullopt.
    Args args;
    std::string arg;
    while (std::getline(bytes, arg, '\0')) args.push_back(arg);
    return args;
  }

  // Call this before a check that a program did not run, or the record of an earlier run would be
  // found. It does nothing when there is no record.
  void forget(const std::string& name) { std::filesystem::remove(dir_ / (name + ".args")); }

  std::filesystem::path dir_;
  std::string saved_path_;
};

TEST_F(FakePrograms, RunAndWaitDecodesAndTrimsOutputAndReportsAMissingProgram) {
  // The byte 0xFF is not valid UTF-8 and must come back as U+FFFD, whose encoding is EF BF BD.
  fake("tool", "\xff ok \n");
  EXPECT_EQ(run_and_wait("tool", {}).value(), "\xef\xbf\xbd ok");
  auto missing = run_and_wait("absent-tool", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_EQ(start_and_forget("absent-tool", {}).error(), "No such file or directory");
}

TEST(ProgramEnvironment, WhatTheHostSetsForItsWebProcessStaysOutOfThePrograms) {
  ::unsetenv("KV_TEST_WEB_ONLY");
  ::setenv("KV_TEST_USERS_OWN", "mine", 1);
  // The first variable is unset and takes the value; the second already belongs to the user and
  // must keep "mine". Only the first has to be missing from a child's environment.
  set_for_web_process("KV_TEST_WEB_ONLY", "1");
  set_for_web_process("KV_TEST_USERS_OWN", "1");
  EXPECT_STREQ(std::getenv("KV_TEST_WEB_ONLY"), "1");
  EXPECT_STREQ(std::getenv("KV_TEST_USERS_OWN"), "mine");
  const auto seen = run_and_wait("/usr/bin/env", {});
  ASSERT_TRUE(seen.ok());
  EXPECT_EQ(seen.value().find("KV_TEST_WEB_ONLY"), std::string::npos);
  EXPECT_NE(seen.value().find("KV_TEST_USERS_OWN=mine"), std::string::npos);
  ::unsetenv("KV_TEST_USERS_OWN");
}

TEST_F(FakePrograms, ArgumentsNeverReachAShell) {
  // Covers command substitution, separators, a newline, quotes and an empty argument. Each must
  // arrive unchanged as one argument, and no file named "pwned" may appear in the working
  // directory.
  const Args hostile = {"$(touch pwned)", "`touch pwned`", "; touch pwned", "a b\nc", "'\"", ""};
  fake("tool", "");
  ASSERT_TRUE(run_and_wait("tool", hostile).ok());
  EXPECT_EQ(args_of("tool"), hostile);
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(FakePrograms, MacBiometricCheckRunsTheCheckScriptAndWantsExactlyTrue) {
  // Surrounding whitespace is tolerated, but case and extra words are not.
  const std::vector<std::pair<std::string, bool>> outputs = {{"true", true},  {" true\n", true}, {"false", false},
                                                             {"TRUE", false}, {"", false},       {"true true", false}};
  auto bridges = macos_bridges();
  for (const auto& [output, available] : outputs) {
    fake("osascript", output);
    EXPECT_EQ(bridges.biometric_available(), available) << output;
  }
  // Pins the script's length, so an edit to it has to be made here too.
  EXPECT_EQ(std::string_view(kBiometricCheckScript).size(), 156u);
  EXPECT_EQ(args_of("osascript"), (Args{"-l", "JavaScript", "-e", kBiometricCheckScript}));
  // A missing program reads as "not available"; this call has no error to return.
  std::filesystem::remove(dir_ / "osascript");
  EXPECT_FALSE(bridges.biometric_available());
}

TEST_F(FakePrograms, MacBiometricPromptPassesTheCleanedReasonAsAnArgument) {
  const std::vector<std::pair<std::string, bool>> outputs = {{"SUCCESS", true}, {"SUCCESS\n", true},
                                                             {"FAILED", false}, {"UNAVAILABLE", false},
                                                             {"", false},       {"success", false}};
  CommandBodies bodies;
  int passes = 0;
  // The callback counts successful authentications. It must run once for each passed prompt and
  // not for a refused one, so two of the six outputs count.
  add_bridge_commands(bodies, macos_bridges(), [&passes](SecurityState&) { ++passes; });
  SecurityState security;
  int expected_passes = 0;
  for (const auto& [output, passed] : outputs) {
    fake("osascript", output);
    auto reply = bodies.biometric_authenticate(security, "Sblocca \"Kestravale\" sull'endpoint");
    ASSERT_TRUE(reply.ok()) << output;
    EXPECT_EQ(reply.value(), passed) << output;
    expected_passes += passed;
  }
  EXPECT_EQ(passes, expected_passes);
  // The reason loses its double quotes and apostrophe and travels as its own argument, after the
  // script text. The script must not contain it.
  EXPECT_EQ(args_of("osascript"),
            (Args{"-l", "JavaScript", "-e", kBiometricPromptScript, "Sblocca Kestravale sullendpoint"}));
  EXPECT_EQ(std::string_view(kBiometricPromptScript).find("Sblocca"), std::string_view::npos);

  std::filesystem::remove(dir_ / "osascript");
  // Unlike a refusal, which is an ok reply holding false, a prompt that cannot start is an error.
  auto reply = bodies.biometric_authenticate(security, "r");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "No such file or directory");
}

TEST_F(FakePrograms, MacNotificationHandsTitleAndBodyAsArguments) {
  fake("osascript", "");
  // Quotes and the newline stay in the text, because it is passed as an argument and not spliced
  // into the script. The empty title must still take its place in the list.
  macos_bridges().notify("", "\"; do shell script \"touch pwned\"\nline");
  EXPECT_EQ(std::string_view(kNotificationScript).size(), 170u);
  // notify() does not wait for the program, so the record may appear a little later.
  EXPECT_EQ(args_of("osascript", true),
            (Args{"-e", kNotificationScript, "", "\"; do shell script \"touch pwned\"\nline"}));
  std::filesystem::remove(dir_ / "osascript");
  macos_bridges().notify("t", "b");  // a program that cannot start is silent
}

TEST_F(FakePrograms, OpenExternalUrlAcceptsOnlyTrimmedHttpsAddresses) {
  struct Case {
    std::string url;
    std::optional<std::string> opened;
  };
  const std::vector<Case> cases = {
      {"  https://example.org/a?b=c&d='e'  ", "https://example.org/a?b=c&d='e'"},
      {"\u00a0https://example.org\n", "https://example.org"},
      {"https://", "https://"},
      {"HTTPS://example.org", std::nullopt},
      {"http://example.org", std::nullopt},
      {"javascript:alert(1)//https://", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {" ", std::nullopt},
  };
  for (const auto& [program, bridges] : {std::pair{"open", macos_bridges()}, std::pair{"xdg-open", linux_bridges()}}) {
    CommandBodies bodies;
    add_bridge_commands(bodies, bridges, [](SecurityState&) {});
    fake(program, "");
    for (const auto& c : cases) {
      // Without this, the record of the previous address would be taken for this one.
      forget(program);
      auto reply = bodies.open_external_url(c.url);
      if (c.opened) {
        ASSERT_TRUE(reply.ok()) << program << " " << c.url;
        EXPECT_EQ(args_of(program, true), Args{*c.opened}) << program;
      } else {
        EXPECT_EQ(reply.error(), "Solo URL HTTPS sicuri sono consentiti.") << c.url;
        // Gives a program started by mistake a moment to leave its record before the check that
        // there is none.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(args_of(program), std::nullopt) << "nothing is started for " << c.url;
      }
    }
    std::filesystem::remove(dir_ / program);
    // The opener is not waited for, yet a failure to start it still reaches the caller.
    EXPECT_EQ(bodies.open_external_url("https://example.org").error(), "No such file or directory");
  }
}

constexpr const char* kEnrolled =
    "found 1 devices\nDevice at /net/reactivated/Fprint/Device/0\nUsing device /net/reactivated/Fprint/Device/0\n"
    "Fingerprints for user kv on Sensor (press):\n - #0: right-index-finger\n";
constexpr const char* kNotEnrolled = "found 1 devices\nUser kv has no fingers enrolled for Sensor.";

TEST_F(FakePrograms, LinuxBiometricNeedsAnEnrolledFingerAndABoundedCheck) {
  auto bridges = linux_bridges();
  fake("fprintd-list", kEnrolled);
  EXPECT_TRUE(bridges.biometric_available());
  EXPECT_EQ(args_of("fprintd-list"), Args{g_get_user_name()});
  fake("fprintd-list", kNotEnrolled);
  EXPECT_FALSE(bridges.biometric_available());
  // The enrolled output would only be printed after 30 seconds, so an answer in under 20 shows
  // that the check has its own time limit.
  fake("fprintd-list", kEnrolled, 30);
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(bridges.biometric_available()) << "a check that hangs counts as unavailable";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  std::filesystem::remove(dir_ / "fprintd-list");
  EXPECT_FALSE(bridges.biometric_available());
}

TEST_F(FakePrograms, LinuxBiometricPromptRunsFprintdVerifyWithoutTheReason) {
  auto bridges = linux_bridges();
  fake("fprintd-list", kEnrolled);
  // Only "verify-match" passes. "verify-no-match" does not contain that text, and empty output
  // counts as a refusal, not as an error.
  const std::vector<std::pair<std::string, bool>> outputs = {
      {"Using device /x\nListing enrolled fingers:\nVerify result: verify-match (done)\n", true},
      {"Verify result: verify-no-match (done)\n", false},
      {"Verify result: verify-disconnected (done)\n", false},
      {"", false}};
  for (const auto& [output, passed] : outputs) {
    fake("fprintd-verify", output);
    auto reply = bridges.biometric_prompt("Sblocca l'endpoint");
    ASSERT_TRUE(reply.ok()) << output;
    EXPECT_EQ(reply.value(), passed) << output;
  }
  // An empty list, not nullopt: the program ran, and the reason was not handed to it.
  EXPECT_EQ(args_of("fprintd-verify"), Args{});

  forget("fprintd-verify");
  // The prompt looks for an enrolled finger first. Without one it replies false and leaves the
  // verify program unstarted.
  fake("fprintd-list", kNotEnrolled);
  EXPECT_FALSE(bridges.biometric_prompt("r").value());
  EXPECT_EQ(args_of("fprintd-verify"), std::nullopt) << "no prompt without an enrolled finger";

  fake("fprintd-list", kEnrolled);
  std::filesystem::remove(dir_ / "fprintd-verify");
  EXPECT_EQ(bridges.biometric_prompt("r").error(), "No such file or directory");
}

TEST_F(FakePrograms, IgnoredFingerprintPromptIsEndedAndCountsAsNotPassed) {
  auto bridges = linux_bridges(std::chrono::milliseconds(300));
  fake("fprintd-list", kEnrolled);
  auto verify = dir_ / "fprintd-verify";
  // `exec` keeps the shell's process id, so the number written to the file is that of the sleeping
  // process itself.
  std::ofstream(verify) << "#!/bin/sh\necho $$ > \"$0.pid\"\nexec /bin/sleep 600\n";
  ::chmod(verify.c_str(), 0755);
  auto reply = bridges.biometric_prompt("r");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_FALSE(reply.value());
  pid_t pid = 0;
  std::ifstream(dir_ / "fprintd-verify.pid") >> pid;
  ASSERT_GT(pid, 0);
  // Signal 0 only asks whether the process exists. An ended child that nobody has waited for still
  // exists, so this needs the prompt to be both ended and reaped.
  EXPECT_NE(::kill(pid, 0), 0) << "the prompt no longer holds the sensor";
}

TEST(BridgeCommands, ReasonLosesOnlyItsQuotes) {
  // The non-ASCII dash must survive, so quotes are removed without harming multi-byte characters.
  EXPECT_EQ(prompt_reason("Sblocca \"Kestravale\" sull'endpoint – ok"), "Sblocca Kestravale sullendpoint – ok");
  EXPECT_EQ(prompt_reason("\"'\"'"), "");
}

TEST(BridgeCommands, NotificationBodyMarkupIsEscaped) {
  // An ampersand produced by the escaping must not be escaped again: "<" becomes "&lt;", not
  // "&amp;lt;".
  EXPECT_EQ(notification_body_markup("<b>Anna</b> & \"Bo\""), "&lt;b&gt;Anna&lt;/b&gt; &amp; &quot;Bo&quot;");
  EXPECT_EQ(notification_body_markup(""), "");
}

}  // namespace
}  // namespace kv
