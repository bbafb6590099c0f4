#pragma once
// What every real-managers test needs: the managers' cache (or a skip, a failure under CI, when
// it cannot be made), and an operation run the way the window runs it, as a throwaway sudo user.
#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "tests/fixtures/files.h"
#include "tests/fixtures/sandbox.h"
#include "tests/integration/operations_support.h"
#include "tests/real_managers/managers_cache.h"

namespace real_managers {

using operations_support::privileged_update_operation;
using operations_support::update_operation;
inline constexpr const char* update_completed = "Update completed successfully.";

class RealManagers : public ::testing::Test {
  protected:
    void SetUp() override {
        try {
            managers_ = &managers();
        } catch (const std::exception& error) {
            if (fixtures::in_ci()) FAIL() << "the real package managers: " << error.what();
            GTEST_SKIP() << "the real package managers cannot be laid out: " << error.what();
        }
    }
    const Managers& cached() const { return *managers_; }

  private:
    const Managers* managers_ = nullptr;
};

// Runs `operation` through a fresh application tree (the real backend beside run_operation) as
// `user`, with `input` (the password and a line feed, or nothing) on its standard input.
inline operations_support::OperationRun run_operation_as(const fixtures::TestUser& user,
                                                         int operation, const std::string& input) {
    operations_support::AppTree tree{true};
    const std::string lines_file = user.home + "/events";
    const int status = fixtures::run_as(user, [&] {
        std::string lines;
        operations_support::run_operation(tree.runner(), {std::to_string(operation)},
                                          {{"HOME", user.home},
                                           {"USER", user.name},
                                           {"LOGNAME", user.name},
                                           {"PATH", "/usr/bin:/bin"},
                                           {"LANG", "C.UTF-8"}},
                                          input, &lines);
        operations_support::write_file(lines_file, lines);
    });
    EXPECT_TRUE(platform::exited_successfully(status)) << platform::exit_status_text(status);
    operations_support::OperationRun run;
    run.events = operations_support::parse_events(fixtures::read_file(lines_file));
    return run;
}

// Whether `first` appears in `text` before `second` (both present).
inline bool appears_before(const std::string& text, const std::string& first,
                           const std::string& second) {
    const size_t at = text.find(first);
    return at != std::string::npos && text.find(second, at) != std::string::npos;
}

}  // namespace real_managers
