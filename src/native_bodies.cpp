#include "native_bodies.hpp"

#include <chrono>
#include <memory>

#include "bridges/bridge_commands.hpp"
#include "bridges/platform_bridges.hpp"
#include "pin/pin_commands.hpp"
#include "store/keyring_key_source.hpp"
#include "store/retrying_key_source.hpp"
#include "store/secure_store.hpp"
#include "store/store_commands.hpp"
#include "voice/pulse_capture.hpp"
#include "voice/voice_bodies.hpp"

namespace kv {
namespace {

// Long enough for the keyring to ask for its password; the store commands
// wait on their own worker, never on the window's thread.
constexpr std::chrono::milliseconds kKeyringTimeLimit{10000};

}  // namespace

CommandBodies native_command_bodies(const AppHandle& app) {
  CommandBodies bodies = unavailable_bodies();
  auto store = std::make_shared<SecureStore>(std::make_unique<RetryingKeySource>(
      std::make_unique<KeyringKeySource>(app.identifier, kKeyringTimeLimit), KeyRetryPolicy{}));
  PlatformBridges bridges = host_platform_bridges();
  add_store_commands(bodies, store);
  add_pin_commands(bodies, store, bridges.biometric_available);
  add_bridge_commands(bodies, std::move(bridges),
                      [store, app](SecurityState& security) { reset_failed_attempts(*store, app, security); });
  install_voice_bodies(bodies, std::make_shared<VoiceRecorder>(pulse_capture_backend(), system_clock()));
  return bodies;
}

}  // namespace kv
