// Every unit test draws with the fonts the test machine installs (fixtures::debian_test_fonts),
// whatever else this machine has: the font world is named in the environment before any test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/fixtures/font_world.h"

namespace {

class DebianFonts : public ::testing::Environment {
  public:
    void SetUp() override {
        for (const auto& [name, value] : fixtures::font_environment(fixtures::debian_test_fonts()))
            ::setenv(name.c_str(), value.c_str(), 1);
    }
};

[[maybe_unused]] ::testing::Environment* const debian_fonts =
    ::testing::AddGlobalTestEnvironment(new DebianFonts);

}  // namespace
