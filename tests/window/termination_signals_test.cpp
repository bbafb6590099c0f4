// Termination signals to the real window: an idle window closes at once with status 0; a window
// whose operation runs keeps it running to its end and then closes by itself with status 0.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/window_controls.h"
#include "tests/fixtures/window_program.h"
#include "tests/fixtures/xvfb.h"

namespace {

using namespace std::chrono_literals;
using fixtures::read_file;

// The installed-mode window in a tree of its own whose backend takes its time and logs its start
// and its end.
class TerminationSignals : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        SOLVANE_START_XVFB(xvfb_);
        for (auto* dir : {&tree_, &home_}) {
            auto created = platform::TempDir::create("/tmp");
            ASSERT_TRUE(created) << created.error();
            dir->emplace(std::move(*created));
        }
        namespace fs = std::filesystem;
        fs::create_directories(tree_->path() + "/usr/bin");
        fs::create_directories(tree_->path() + "/scripts");
        fs::copy_file(fixtures::appdir() + "/usr/bin/solvane-gui",
                      tree_->path() + "/usr/bin/solvane-gui");
        fs::copy_file(fixtures::appdir() + "/scripts/detect-package-managers.sh",
                      tree_->path() + "/scripts/detect-package-managers.sh");
        std::string backend = tree_->path() + "/usr/bin/solvane";
        std::ofstream(backend) << "#!/bin/sh\necho started >> \"$BACKEND_LOG\"\n/usr/bin/sleep 2\n"
                                  "printf '#!/bin/bash\\n' > \"$SOLVANE_SCRIPT_OUTPUT\"\n"
                                  "echo finished >> \"$BACKEND_LOG\"\n";
        fs::permissions(backend, fs::perms::owner_all);
    }

    std::string log() const { return home_->path() + "/backend.log"; }

    void launch() {
        platform::Command command = xvfb_.window_program(
            platform::Command(tree_->path() + "/usr/bin/solvane-gui"), home_->path());
        command.env("BACKEND_LOG", log());
        auto child = fixtures::WindowProgram::start(command);
        ASSERT_TRUE(child) << child.error();
        app_.emplace(std::move(*child));
        auto found = xvfb_.find_window("solvane", *app_);
        ASSERT_TRUE(found) << found.error();
        window_ = *found;
    }

    void terminate() { ASSERT_EQ(::kill(app_->pid(), GetParam()), 0); }

    // Its wait status once it has ended within the waiting limit.
    std::optional<int> exit_status() { return app_->wait(fixtures::window_patience); }

    fixtures::Xvfb xvfb_;
    std::optional<platform::TempDir> tree_, home_;
    std::optional<fixtures::WindowProgram> app_;
    std::string window_;
};

TEST_P(TerminationSignals, AnIdleWindowClosesAtOnce) {
    launch();
    terminate();
    auto status = exit_status();
    ASSERT_TRUE(status) << "still open; " << app_->state();
    EXPECT_TRUE(platform::exited_successfully(*status)) << platform::exit_status_text(*status);
}

TEST_P(TerminationSignals, ARunningOperationIsFinishedFirst) {
    launch();
    fixtures::WindowControls controls(
        xvfb_, window_,
        fixtures::controls_file(fixtures::controls_directory(home_->path()), "solvane"), *app_);
    auto clicked = controls.click({"Generate Script"});
    ASSERT_TRUE(clicked) << clicked.error();
    auto started = fixtures::eventually([&] { return read_file(log()) == "started\n"; }, *app_);
    ASSERT_TRUE(started) << "the backend never started: " << read_file(log()) << "; "
                         << started.error();

    // The signal is taken as a close request, which the running operation refuses with a notice;
    // a window closing in the middle of the operation shows none.
    terminate();
    auto refused = controls.wait_for_dialog("Message");
    ASSERT_TRUE(refused) << "no notice of the refused close: " << refused.error();
    auto status = exit_status();
    ASSERT_TRUE(status) << "did not close after the operation; " << app_->state();
    EXPECT_TRUE(platform::exited_successfully(*status)) << platform::exit_status_text(*status);
    EXPECT_EQ(read_file(log()), "started\nfinished\n");
    EXPECT_TRUE(fixtures::exists(home_->path() + "/data/solvane/update-script-output.sh"));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& instance) {
                             return std::string(sigabbrev_np(instance.param));
                         });

}  // namespace
