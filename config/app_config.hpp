#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "embedded_assets.hpp"

namespace kv {

struct ApplicationConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
};

struct WindowSettings {
  std::string label;
  std::string url;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool centered = false;
  bool devtools = false;
  bool zoom_hotkeys = false;
};

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string description;
};

// Which built-in shell commands a window's page may call. The application's
// own commands are not listed: they all pass to the command router.
struct PermissionGrant {
  std::string window_label;
  std::string permission;  // "<group>:allow-<command>"
};

struct PermissionTable {
  std::vector<PermissionGrant> grants;

  bool allows(std::string_view window_label, std::string_view group, std::string_view command) const;
};

inline constexpr int kIconSize = 32;
using WindowIcon = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

struct ApplicationContext {
  ApplicationConfig config;
  EmbeddedAssetTable assets;
  WindowIcon icon;
  PackageInfo package;
  std::vector<WindowSettings> windows;
  PermissionTable permissions;
  std::string dev_server_url;
};

// Builds the fixed application context around the embedded files.
ApplicationContext generated_context(EmbeddedAssetTable assets);

// The built-in command groups and their commands, as the shell knows them.
bool is_builtin_command(std::string_view group, std::string_view command);

WindowIcon default_window_icon();

}  // namespace kv
