/*
 * Runs application_bus_id over a table: a usable instance name is appended after a dot only when
 * automation is on, and otherwise the base id comes back unchanged.
 */
#include "shell/instance_id.hpp"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(ApplicationBusId, OnlyATestBuildLetsALaunchNameItsOwnInstance) {
  struct Case {
    bool automation;
    std::optional<std::string> instance;
    const char* expected;
  };
  // With automation on, t1a2b is accepted; an empty name, a leading digit, a slash and an empty
  // part between dots are not.
  const Case cases[] = {
      {false, std::nullopt, "eu.kestravale.desktop"}, {false, "t1a2b", "eu.kestravale.desktop"},
      {true, std::nullopt, "eu.kestravale.desktop"},  {true, "", "eu.kestravale.desktop"},
      {true, "t1a2b", "eu.kestravale.desktop.t1a2b"}, {true, "1abc", "eu.kestravale.desktop"},
      {true, "a/b", "eu.kestravale.desktop"},         {true, "a..b", "eu.kestravale.desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instance.value_or("(none)"));
    EXPECT_EQ(application_bus_id("eu.kestravale.desktop", c.automation, c.instance), c.expected);
  }
}

}  // namespace
}  // namespace kv
