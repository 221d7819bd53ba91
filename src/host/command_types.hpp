#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.hpp"

namespace kv {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The arguments of one call: a JSON value, or raw bytes the page sent instead.
struct ArgPayload {
  Json value = Json::object();
  bool is_bytes = false;
};

// One reply: the compact JSON text of the value, or one error text.
struct CommandReply {
  bool ok = false;
  std::string text;

  static CommandReply value(const OrderedJson& v) {
    return {true, v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)};
  }
  static CommandReply error(std::string message) { return {false, std::move(message)}; }
};

using ReplyChannel = std::function<void(CommandReply)>;

// What a command may learn of the application: where its per-user
// configuration lives.
struct AppHandle {
  std::string identifier;
  std::function<Result<std::filesystem::path>()> config_dir;
};

struct CommandCall {
  std::string name;
  ArgPayload args;
  ReplyChannel reply;
};

}  // namespace kv
