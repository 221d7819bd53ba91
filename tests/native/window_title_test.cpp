#include "shell/window_title.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kv {
namespace {

struct TitleCase {
  const char* page;
  const char* window;
};

class WindowTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(WindowTitle, FollowsTheUnreadCountOfThePage) {
  EXPECT_EQ(window_title_for(GetParam().page, "Kestravale \xC2\xB7 Quantum-Safe Endpoint"), GetParam().window);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, WindowTitle,
    ::testing::Values(TitleCase{"(3) Kestravale", "(3) Kestravale \xC2\xB7 Quantum-Safe Endpoint"},
                      TitleCase{"(99) Kestravale", "(99) Kestravale \xC2\xB7 Quantum-Safe Endpoint"},
                      TitleCase{"(128) Kestravale", "(99+) Kestravale \xC2\xB7 Quantum-Safe Endpoint"},
                      TitleCase{"(007) Kestravale", "(7) Kestravale \xC2\xB7 Quantum-Safe Endpoint"},
                      TitleCase{"(999999999) Kestravale", "(99+) Kestravale \xC2\xB7 Quantum-Safe Endpoint"},
                      TitleCase{"(1234567890123456789012345) Kestravale", "Kestravale \xC2\xB7 Quantum-Safe Endpoint"},
                      TitleCase{"Kestravale", "Kestravale \xC2\xB7 Quantum-Safe Endpoint"},
                      TitleCase{"", "Kestravale \xC2\xB7 Quantum-Safe Endpoint"},
                      TitleCase{"(3)Kestravale", "Kestravale \xC2\xB7 Quantum-Safe Endpoint"},
                      TitleCase{"() Kestravale", "Kestravale \xC2\xB7 Quantum-Safe Endpoint"},
                      TitleCase{"(3a) Kestravale", "Kestravale \xC2\xB7 Quantum-Safe Endpoint"},
                      TitleCase{"(3", "Kestravale \xC2\xB7 Quantum-Safe Endpoint"},
                      TitleCase{"(7) ", "(7) Kestravale \xC2\xB7 Quantum-Safe Endpoint"},
                      TitleCase{" (3) Kestravale", "Kestravale \xC2\xB7 Quantum-Safe Endpoint"}));

}  // namespace
}  // namespace kv
