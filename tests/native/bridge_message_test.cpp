#include "host/bridge_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

std::string nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// A message of about 65,000 nested arrays once overflowed the stack when its
// arguments were copied and written out; it is now refused unparsed.
TEST(BridgeMessage, DeepNestingIsRefusedBeforeParsing) {
  struct Case {
    std::string text;
    bool refused;
  };
  const Case cases[] = {
      {R"({"cmd":"secure_store_get","args":{"key":"k"}})", false},
      {R"({"cmd":"x","args":)" + nested(kMaxMessageNesting - 1) + "}", false},
      {R"({"cmd":"x","args":)" + nested(kMaxMessageNesting) + "}", true},
      {R"({"cmd":"x","args":{"key":")" + std::string(70000, '[') + R"("}})", false},
      {R"({"cmd":"x","args":{"key":"\"[[[[[[[[[[[[[[[[[[[["}})", false},
      {"{\"cmd\":\"x\",\"args\":" + nested(65000) + "}", true},
      {std::string(65000, '{'), true},
      {"not json", false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_bridge_message(c.text);
    EXPECT_EQ(!parsed.ok(), c.refused) << c.text.substr(0, 60);
    if (!parsed) {
      EXPECT_EQ(parsed.error(), kTooDeepText);
    }
  }
  EXPECT_TRUE(parse_bridge_message("not json").value().is_discarded());
}

}  // namespace
}  // namespace kv
