// Arbitrary bytes as one message of the page: decoded by the bridge, routed
// by the router to in-memory bodies, and the reply written back out.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

#include "host/bridge_message.hpp"
#include "host/command_router.hpp"
#include "host/managed_state.hpp"
#include "shell/command_bridge.hpp"

namespace {

using namespace kv;

// The returned handlers keep a reference to `store`, so the map must outlive every use of them.
// Handlers not replaced here stay as unavailable_bodies() made them.
CommandBodies memory_bodies(std::map<std::string, std::string>& store) {
  CommandBodies bodies = unavailable_bodies();
  bodies.secure_store_set = [&store](const AppHandle&, const std::string& k, const std::string& v) {
    store[k] = v;
    return ok_status();
  };
  // A key that is not in the map is a successful reply holding nullopt, not a failure.
  bodies.secure_store_get = [&store](const AppHandle&, const std::string& k) {
    auto it = store.find(k);
    return Result<std::optional<std::string>>(it == store.end() ? std::nullopt
                                                                : std::optional<std::string>(it->second));
  };
  // Deleting an absent key succeeds too, since erase ignores it.
  bodies.secure_store_delete = [&store](const AppHandle&, const std::string& k) {
    store.erase(k);
    return ok_status();
  };
  bodies.vault_pin_status = [](const AppHandle&, SecurityState&) {
    return Result<PinStatusResponse>(PinStatusResponse{true, false, 1});
  };
  // Only the first field depends on the PIN: "123456" gives {true, 4, false}, any other text
  // {false, 4, false}.
  bodies.vault_pin_verify = [](const AppHandle&, SecurityState&, const std::string& pin) {
    return Result<PinVerifyResponse>(PinVerifyResponse{pin == "123456", 4, false});
  };
  bodies.vault_pin_set = [](const AppHandle&, SecurityState&, const std::string&) { return ok_status(); };
  bodies.send_native_notification = [](const std::string&, const std::string&) {};
  bodies.open_external_url = [](const std::string&) { return ok_status(); };
  bodies.biometric_authenticate = [](SecurityState&, const std::string&) { return Result<bool>(false); };
  return bodies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::map<std::string, std::string> store;
  // Built once and kept for the whole process, so what a message changes in these states is still
  // there for the next input.
  static StateRegistry states = [] {
    StateRegistry registry;
    registry.manage(std::make_shared<SecurityState>());
    registry.manage(AudioRecorderState::create(MonoClock::now()));
    return registry;
  }();
  static CommandRouter router(AppHandle{"fuzz.app", {}}, states, memory_bodies(store),
                              TaskRuntime{[](std::function<void()> task) {
                                            // Tasks run at once on the calling thread, so one
                                            // passed through here has ended when the hook returns
                                            // and cannot outlive the locals of this run.
                                            task();
                                            return ok_status();
                                          },
                                          [](std::function<void()> task) { task(); },
                                          {}});
  // The router is reused between inputs; emptying the map keeps stored keys of one input from
  // changing the outcome of the next.
  store.clear();

  auto message = parse_bridge_message(std::string_view(reinterpret_cast<const char*>(data), size));
  // Bytes that do not parse are an ordinary outcome and end the run quietly.
  if (!message) return 0;
  auto call = command_call_from_message(message.value());
  if (!call) return 0;
  std::string written;
  // Encoding the reply is what puts the outgoing half of the bridge to work; the text itself is
  // not checked. The callback refers to `written`, which lives until this function returns.
  call.value().reply = [&written](CommandReply reply) { written = encode_bridge_reply(reply); };
  if (call.value().name.starts_with("voice_")) return 0;  // the microphone is not fuzzed here
  router.route(std::move(call.value()));
  return 0;
}
