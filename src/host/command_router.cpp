/*
 * Dispatches a page's command call by name to the matching body and turns the outcome into a JSON
 * reply. route() looks the name up in a fixed table; the handler found there decodes its string
 * arguments, calls the body and converts the result. Main-lane handlers run and reply before
 * route() returns, while store-lane ones go to the ordered worker when the runtime has one. The
 * biometric command sits outside the table and gets a worker of its own. Work done on a worker
 * posts its reply back to the main thread.
 */
#include "host/command_router.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "host/arg_decoding.hpp"

namespace kv {
namespace {

using Handler = CommandReply (*)(const AppHandle&, const StateRegistry&, const CommandBodies&, const ArgPayload&);

// Success carries no data here, so it is sent as JSON null.
CommandReply reply_status(const Status& status) {
  return status ? CommandReply::value(nullptr) : CommandReply::error(status.error());
}

// `convert` runs only on success; a failure passes its text through unchanged.
template <typename T, typename Convert>
CommandReply reply_result(const Result<T>& result, Convert convert) {
  return result ? CommandReply::value(convert(result.value())) : CommandReply::error(result.error());
}

// Decodes the named string arguments in order; the first failure wins.
template <std::size_t N>
Result<std::array<std::string, N>> decode_args(std::string_view command, const ArgPayload& args,
                                               const std::array<std::string_view, N>& keys) {
  std::array<std::string, N> values;
  for (std::size_t i = 0; i < N; ++i) {
    auto decoded = decode_string_arg(command, args, keys[i]);
    if (!decoded) return Result<std::array<std::string, N>>::failure(decoded.error());
    values[i] = std::move(decoded.value());
  }
  return values;
}

// The type must be registered before the command runs, since get() gives null for an unknown type
// and this dereferences it. The reference outlives the temporary pointer because the registry
// holds its own.
template <typename T>
T& state_of(const StateRegistry& states) {
  return *states.get<T>();
}

// Where a command runs: the store and PIN commands wait for the keystore and
// the keyring, so they go to the ordered worker.
enum class Lane { main, store };

// One table row. The handler is a plain function pointer, so its lambda can capture nothing and
// takes what it needs as parameters.
struct Route {
  std::string_view name;
  Lane lane;
  Handler handler;
};

// Rows that take arguments repeat the command name: route() matches the row's own name, while the
// one given to decode_args only goes into error texts. Keep the two the same when adding or
// renaming a command.
const Route kHandlers[] = {
    {"secure_store_set", Lane::store,
     [](const AppHandle& app, const StateRegistry&, const CommandBodies& b, const ArgPayload& a) {
       auto args = decode_args<2>("secure_store_set", a, {"key", "value"});
       if (!args) return CommandReply::error(args.error());
       return reply_status(b.secure_store_set(app, args.value()[0], args.value()[1]));
     }},
    {"secure_store_get", Lane::store,
     [](const AppHandle& app, const StateRegistry&, const CommandBodies& b, const ArgPayload& a) {
       auto args = decode_args<1>("secure_store_get", a, {"key"});
       if (!args) return CommandReply::error(args.error());
       // An empty optional becomes JSON null and is still a success, so the page can tell it from
       // a stored empty string.
       return reply_result(b.secure_store_get(app, args.value()[0]), [](const std::optional<std::string>& v) {
         return v ? OrderedJson(*v) : OrderedJson(nullptr);
       });
     }},
    {"secure_store_delete", Lane::store,
     [](const AppHandle& app, const StateRegistry&, const CommandBodies& b, const ArgPayload& a) {
       auto args = decode_args<1>("secure_store_delete", a, {"key"});
       if (!args) return CommandReply::error(args.error());
       return reply_status(b.secure_store_delete(app, args.value()[0]));
     }},
    {"vault_pin_status", Lane::store,
     [](const AppHandle& app, const StateRegistry& s, const CommandBodies& b, const ArgPayload&) {
       return reply_result(b.vault_pin_status(app, state_of<SecurityState>(s)),
                           [](const PinStatusResponse& r) { return to_json(r); });
     }},
    {"vault_pin_set", Lane::store,
     [](const AppHandle& app, const StateRegistry& s, const CommandBodies& b, const ArgPayload& a) {
       auto args = decode_args<1>("vault_pin_set", a, {"pin"});
       if (!args) return CommandReply::error(args.error());
       return reply_status(b.vault_pin_set(app, state_of<SecurityState>(s), args.value()[0]));
     }},
    {"vault_pin_verify", Lane::store,
     [](const AppHandle& app, const StateRegistry& s, const CommandBodies& b, const ArgPayload& a) {
       auto args = decode_args<1>("vault_pin_verify", a, {"pin"});
       if (!args) return CommandReply::error(args.error());
       return reply_result(b.vault_pin_verify(app, state_of<SecurityState>(s), args.value()[0]),
                           [](const PinVerifyResponse& r) { return to_json(r); });
     }},
    {"open_external_url", Lane::main,
     [](const AppHandle&, const StateRegistry&, const CommandBodies& b, const ArgPayload& a) {
       auto args = decode_args<1>("open_external_url", a, {"url"});
       if (!args) return CommandReply::error(args.error());
       return reply_status(b.open_external_url(args.value()[0]));
     }},
    {"send_native_notification", Lane::main,
     [](const AppHandle&, const StateRegistry&, const CommandBodies& b, const ArgPayload& a) {
       auto args = decode_args<2>("send_native_notification", a, {"title", "body"});
       if (!args) return CommandReply::error(args.error());
       // The body returns nothing, so the page gets null whether or not a notification was shown.
       b.send_native_notification(args.value()[0], args.value()[1]);
       return CommandReply::value(nullptr);
     }},
    {"voice_record_start", Lane::main,
     [](const AppHandle&, const StateRegistry& s, const CommandBodies& b, const ArgPayload&) {
       return reply_status(b.voice_record_start(state_of<AudioRecorderState>(s)));
     }},
    {"voice_record_level", Lane::main,
     [](const AppHandle&, const StateRegistry& s, const CommandBodies& b, const ArgPayload&) {
       return reply_result(b.voice_record_level(state_of<AudioRecorderState>(s)),
                           [](float level) { return json_float(level); });
     }},
    {"voice_record_stop", Lane::main,
     [](const AppHandle&, const StateRegistry& s, const CommandBodies& b, const ArgPayload&) {
       return reply_result(b.voice_record_stop(state_of<AudioRecorderState>(s)),
                           [](const VoiceRecordStopResponse& r) { return to_json(r); });
     }},
    {"voice_record_cancel", Lane::main,
     [](const AppHandle&, const StateRegistry& s, const CommandBodies& b, const ArgPayload&) {
       return reply_status(b.voice_record_cancel(state_of<AudioRecorderState>(s)));
     }},
    {"exports_cancel", Lane::main,
     [](const AppHandle&, const StateRegistry&, const CommandBodies& b, const ArgPayload&) {
       b.exports_cancel();
       return CommandReply::value(nullptr);
     }},
    {"voice_call_pull_chunk", Lane::main,
     [](const AppHandle&, const StateRegistry& s, const CommandBodies& b, const ArgPayload&) {
       return reply_result(b.voice_call_pull_chunk(state_of<AudioRecorderState>(s)),
                           [](const VoiceCallChunkResponse& r) { return to_json(r); });
     }},
};

// Kept out of the table because route() gives this command its own worker instead of a lane.
constexpr std::string_view kBiometric = "biometric_authenticate";

}  // namespace

// The registry is held by reference and must outlive the router. The bodies go behind a shared
// pointer so that tasks on a worker can keep them alive.
CommandRouter::CommandRouter(AppHandle app, const StateRegistry& states, CommandBodies bodies, TaskRuntime runtime)
    : app_(std::move(app)),
      states_(states),
      bodies_(std::make_shared<const CommandBodies>(std::move(bodies))),
      runtime_(std::move(runtime)) {}

bool CommandRouter::route(CommandCall call) const {
  if (call.name == kBiometric) {
    // The prompt blocks until the user answers: run it on a worker and hand
    // the reply back to the main thread, where replies are delivered.
    auto security = states_.get<SecurityState>();
    // Copies for the worker, so that the task does not reach back into this router after route()
    // has returned.
    auto bodies = bodies_;
    auto post = runtime_.post_to_main;
    // Shared between the task and this function: if spawn fails, the reply can still be sent from
    // here.
    auto channel = std::make_shared<ReplyChannel>(std::move(call.reply));
    Status spawned = runtime_.spawn([args = std::move(call.args), security, bodies, post, channel]() {
      // A missing or mistyped reason gives an error reply without the prompt being opened.
      auto reason = decode_string_arg(kBiometric, args, "reason");
      CommandReply reply = reason ? reply_result(bodies->biometric_authenticate(*security, reason.value()),
                                                 [](bool passed) { return OrderedJson(passed); })
                                  : CommandReply::error(reason.error());
      // `mutable` lets the posted task move the reply out of its capture.
      post([reply = std::move(reply), channel]() mutable { (*channel)(std::move(reply)); });
    });
    if (!spawned) (*channel)(CommandReply::error(spawned.error()));
    return true;
  }
  for (const auto& route : kHandlers) {
    if (call.name != route.name) continue;
    // Without an ordered worker a store command runs here too, and the caller waits until its body
    // returns.
    if (route.lane == Lane::main || !runtime_.in_order) {
      call.reply(route.handler(app_, states_, *bodies_, call.args));
      return true;
    }
    auto channel = std::make_shared<ReplyChannel>(std::move(call.reply));
    // The copied registry shares the state objects, so they stay alive until the task has run,
    // even if the original registry goes first.
    Status queued = runtime_.in_order([handler = route.handler, app = app_, states = states_, bodies = bodies_,
                                       args = std::move(call.args), post = runtime_.post_to_main, channel]() {
      CommandReply reply = handler(app, states, *bodies, args);
      post([reply = std::move(reply), channel]() mutable { (*channel)(std::move(reply)); });
    });
    if (!queued) (*channel)(CommandReply::error(queued.error()));
    return true;
  }
  return false;
}

}  // namespace kv
