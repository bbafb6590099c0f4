#pragma once
// An application image packed by the build's own packaging script around a stand-in window
// program (payload_probe), and ways to start it and read the probe's report. Shared by the image
// tests of the integration and root tiers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fd.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/fixtures/paths.h"
#include "tests/integration/backend_support.h"

namespace payload_support {

using backend_tests::Scratch;

// Polls `child` until it ends or `timeout` passes; its wait status, or nothing (it is killed when
// its handle goes).
inline std::optional<int> wait_for_exit(platform::Child& child, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto status = child.try_wait();
        if (!status) return std::nullopt;
        if (*status) return **status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

inline std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The value of the report line "`key` value" of the probe, or "".
inline std::string report_value(const std::string& report, std::string_view key) {
    std::string prefix = std::string(key) + " ";
    size_t start = report.starts_with(prefix) ? 0 : report.find("\n" + prefix);
    if (start == std::string::npos) return "";
    if (start != 0) ++start;
    start += prefix.size();
    return report.substr(start, report.find('\n', start) - start);
}

class PayloadImage : public ::testing::Test {
  protected:
    // One image for the whole suite, packed like the real one but around the probe, by the first
    // test that runs: a packing that fails then fails that test (a failure while setting up the
    // suite would only mark its tests skipped).
    void SetUp() override {
        if (build_ == nullptr) {
            ASSERT_NO_FATAL_FAILURE(pack());
        }
        ASSERT_TRUE(std::filesystem::exists(image())) << "the image was not packed";
    }
    static void pack() {
        build_ = new Scratch;
        std::string app = *build_ / "AppDir";
        std::filesystem::create_directories(app + "/usr/bin");
        std::filesystem::create_directories(app + "/scripts");
        std::filesystem::copy_file(fixtures::test_bin("payload_probe"),
                                   app + "/usr/bin/solvane-gui");
        std::filesystem::copy_file(fixtures::test_bin("payload_probe"), app + "/usr/bin/solvane");
        std::filesystem::copy_file(fixtures::test_bin("payload_probe"),
                                   app + "/usr/bin/solvane-askpass");
        std::filesystem::create_directories(app + "/usr/lib/solvane");
        for (const char* part : {"take-lock", "libsolvane-accessibility.so"})
            std::filesystem::copy_file(fixtures::appdir() + "/usr/lib/solvane/" + part,
                                       app + "/usr/lib/solvane/" + part);
        backend_tests::write_file(app + "/scripts/detect-package-managers.sh", "#!/bin/bash\n");
        platform::Command pack("/bin/bash");
        pack.arg(fixtures::source_dir() + "/packaging/make-payload.sh").arg(app).arg(image());
        auto packed = platform::run_collect(pack);
        ASSERT_TRUE(packed) << packed.error();
        ASSERT_TRUE(platform::exited_successfully(packed->wait_status)) << packed->standard_error;
        // The image ends up installed world-readable under /usr/local/bin; here anyone may run it.
        ::chmod(build_->path().c_str(), 0755);
    }
    static void TearDownTestSuite() {
        delete build_;
        build_ = nullptr;
    }
    static std::string image() { return *build_ / "Solvane-x86_64.AppImage"; }

    struct Finished {
        int wait_status = -1;
        std::string out, err;
    };

    // Starts the image from `elsewhere` with a private TMPDIR and then `environment`, all three
    // streams piped, and reads the probe's report (everything up to its "ready" line) into
    // `report`.
    std::optional<platform::Child> start_image(
        const std::vector<std::string>& arguments, int exit_status, std::string& report,
        const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        platform::Command command(image());
        command.args = arguments;
        command.working_directory = elsewhere_.path();
        command.env("TMPDIR", temp_.path()).env("PAYLOAD_PROBE_EXIT", std::to_string(exit_status));
        for (const auto& [name, value] : environment) command.env(name, value);
        command.stdin_mode = platform::Stdio::Pipe;
        command.stdout_mode = platform::Stdio::Pipe;
        command.stderr_mode = platform::Stdio::Pipe;
        auto child = platform::spawn(command);
        if (!child) {
            ADD_FAILURE() << child.error();
            return std::nullopt;
        }
        char buffer[4096];
        while (!report.ends_with("ready\n")) {
            ssize_t got = ::read(child->stdout_pipe().get(), buffer, sizeof buffer);
            if (got <= 0) break;
            report.append(buffer, static_cast<size_t>(got));
        }
        return std::move(*child);
    }

    // start_image; `while_running` sees the probe's report before its input is closed.
    Finished run_image(const std::vector<std::string>& arguments, int exit_status,
                       const std::function<void(const std::string&)>& while_running,
                       const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        Finished finished;
        auto child = start_image(arguments, exit_status, finished.out, environment);
        if (!child) return finished;
        while_running(finished.out);
        child->stdin_pipe().reset();
        finished.out += platform::read_to_end(child->stdout_pipe().get()).value_or("<read failed>");
        finished.err = platform::read_to_end(child->stderr_pipe().get()).value_or("<read failed>");
        finished.wait_status = child->wait().value_or(-1);
        return finished;
    }

    static inline Scratch* build_ = nullptr;
    Scratch elsewhere_;
    Scratch temp_;
};

// The unpacked tree the probe's report names: its exe less "/usr/bin/solvane-gui", or "".
inline std::string unpacked_tree(const std::string& report) {
    const std::string exe = report_value(report, "exe");
    constexpr std::string_view inside = "/usr/bin/solvane-gui";
    return exe.ends_with(inside) ? exe.substr(0, exe.size() - inside.size()) : "";
}

}  // namespace payload_support
