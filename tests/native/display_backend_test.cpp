/*
 * Feeds choose_display_backend invented environments through a lookup function, without touching
 * the real one. Each row gives the backend list expected and whether a warning comes with it.
 */
#include "shell/display_backend.hpp"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace kv {
namespace {

// An empty `allowed` means that no list is imposed; `warns` covers the presence of a warning, not
// its wording.
struct BackendCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::optional<std::string> allowed;
  bool warns;
};

void PrintTo(const BackendCase& c, std::ostream* os) { *os << c.name; }

class DisplayBackend : public ::testing::TestWithParam<BackendCase> {};

TEST_P(DisplayBackend, PrefersX11WhereMinimisingCanLock) {
  const BackendCase& c = GetParam();
  // Keeps unset apart from empty: a key absent from the map gives nullopt, while DISPLAY set to ""
  // gives an empty string.
  auto choice = choose_display_backend([&c](const char* key) -> std::optional<std::string> {
    auto it = c.env.find(key);
    if (it == c.env.end()) return std::nullopt;
    return it->second;
  });
  EXPECT_EQ(choice.allowed, c.allowed);
  EXPECT_EQ(choice.warning.has_value(), c.warns);
}

// An explicit GDK_BACKEND wins over DISPLAY: asking for wayland leaves the list empty and warns
// even where X11 is available.
INSTANTIATE_TEST_SUITE_P(
    Environments, DisplayBackend,
    ::testing::Values(
        BackendCase{"X11Only", {{"DISPLAY", ":0"}}, "x11,wayland", false},
        BackendCase{"GnomeWithXWayland", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, "x11,wayland", false},
        BackendCase{"WaylandOnly", {{"WAYLAND_DISPLAY", "wayland-0"}}, std::nullopt, true},
        BackendCase{
            "EmptyDisplayCountsAsUnset", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}}, std::nullopt, true},
        BackendCase{"UserAskedForWayland", {{"GDK_BACKEND", "wayland"}, {"DISPLAY", ":0"}}, std::nullopt, true},
        BackendCase{"UserAskedForX11", {{"GDK_BACKEND", "x11"}, {"WAYLAND_DISPLAY", "w"}}, std::nullopt, false},
        BackendCase{"NoDisplay", {}, std::nullopt, false}),
    [](const ::testing::TestParamInfo<BackendCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv
