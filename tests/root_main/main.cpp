// main of the root tier: each test process first enters a private mount namespace, so nothing a
// test mounts (account copies, sudoers drop-ins, tmpfs and overlay layers) is seen outside it or
// outlives it. Without root the tests are skipped, and fail under CI (CI=true).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "tests/fixtures/files.h"
#include "tests/fixtures/sandbox.h"

namespace {

using fixtures::in_ci;

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // test discovery at build time
    if (::geteuid() != 0) {
        std::cerr << "root tests: not running as root (euid " << ::geteuid() << ")";
        if (in_ci()) {
            std::cerr << "; failing because CI=true\n";
            return 1;
        }
        std::cerr << "\n";
        // CTest counts a test whose output has this marker as skipped.
        std::cout << "[  SKIPPED ] the root tests need root\n";
        return 0;
    }
    fixtures::enter_private_mount_namespace();
    return RUN_ALL_TESTS();
}
