#pragma once
// Shared by the operations tests of the integration and root tiers: a throwaway application tree
// with a copy of the run_operation fixture as its executable, and a parser for its event lines.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fd.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"

namespace operations_support {

using fixtures::exists;
using fixtures::read_file;

// The programs ignore SIGPIPE so that a password written to a child that closed its input gives
// EPIPE; so must every test process that drives operations in-process.
struct IgnoreSigpipe : ::testing::Environment {
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};
inline const bool sigpipe_ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::AddGlobalTestEnvironment(new IgnoreSigpipe);
    return true;
}();

inline std::string unhex(std::string_view text) {
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    return bytes;
}

inline void write_file(const std::string& path, std::string_view text, mode_t mode = 0644) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    ::chmod(path.c_str(), mode);
}

// A directory of its own under /tmp, mode 0755 (readable by a test user), removed at the end.
class ScratchDir {
  public:
    ScratchDir() {
        char pattern[] = "/tmp/solvane-ops-XXXXXX";
        path_ = ::mkdtemp(pattern);
        ::chmod(path_.c_str(), 0755);
    }
    ~ScratchDir() { platform::remove_tree(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return platform::join_path(path_, name); }

  private:
    std::string path_;
};

// <root>/usr/bin/run_operation (a copy: the kernel resolves links for /proc/self/exe) and, on
// request, the real backend beside it and the detector in <root>/scripts.
// The operations' numbers, as run_operation takes them.
inline constexpr int generate_operation = 0;
inline constexpr int update_operation = 1;
inline constexpr int privileged_update_operation = 2;
inline constexpr int install_operation = 3;
inline constexpr int uninstall_operation = 4;

class AppTree {
  public:
    explicit AppTree(bool real_backend, std::string_view bin_dir = "usr/bin") {
        bin_ = scratch_ / bin_dir;
        std::filesystem::create_directories(bin_);
        for (std::string dir = bin_; dir != scratch_.path(); dir = *platform::parent_path(dir))
            ::chmod(dir.c_str(), 0755);
        copy(fixtures::test_bin("run_operation"), bin_ + "/run_operation");
        copy(fixtures::appdir() + "/usr/bin/solvane-askpass", bin_ + "/solvane-askpass");
        std::filesystem::create_directories(scratch_ / "scripts");
        ::chmod((scratch_ / "scripts").c_str(), 0755);
        copy(fixtures::source_dir() + "/scripts/detect-package-managers.sh",
             scratch_ / "scripts/detect-package-managers.sh");
        if (real_backend) copy(fixtures::appdir() + "/usr/bin/solvane", bin_ + "/solvane");
    }

    const std::string& root() const { return scratch_.path(); }
    const std::string& bin() const { return bin_; }
    std::string runner() const { return bin_ + "/run_operation"; }
    std::string backend() const { return bin_ + "/solvane"; }

    // A stand-in backend: a shell script run as "solvane".
    void fake_backend(std::string_view shell_text) const {
        write_file(backend(), "#!/bin/sh\n" + std::string(shell_text) + "\n", 0755);
    }

  private:
    static void copy(const std::string& from, const std::string& to) {
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        ::chmod(to.c_str(), 0755);
    }
    ScratchDir scratch_;
    std::string bin_;
};

struct Recorded {
    enum Kind { Output, AuthorizationRequired, PasswordRefused, Finished, Late } kind;
    std::string text;      // Output text, the Finished result text, or PasswordRefused's reason
    int operation = -1;    // Finished only
    bool success = false;  // Finished only
};

struct OperationRun {
    int wait_status = -1;
    std::vector<Recorded> events;

    std::string output() const {
        std::string text;
        for (const auto& event : events)
            if (event.kind == Recorded::Output) text += event.text;
        return text;
    }
    // The only Finished, which must be the last event.
    const Recorded& finished() const {
        static const Recorded none{Recorded::Late, "no Finished event", -1, false};
        int count = 0;
        for (const auto& event : events) count += event.kind == Recorded::Finished;
        EXPECT_EQ(count, 1);
        if (events.empty() || events.back().kind != Recorded::Finished) {
            ADD_FAILURE() << "the last event is not Finished";
            return none;
        }
        return events.back();
    }
};

inline std::vector<Recorded> parse_events(std::string_view text) {
    std::vector<Recorded> events;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "output") {
            std::string data;
            words >> data;
            events.push_back({Recorded::Output, unhex(data)});
        } else if (kind == "authorization-required") {
            events.push_back({Recorded::AuthorizationRequired, ""});
        } else if (kind == "password-refused") {
            std::string reason;
            words >> reason;
            events.push_back({Recorded::PasswordRefused, reason});
        } else if (kind == "finished") {
            int operation;
            std::string outcome, data;
            words >> operation >> outcome >> data;
            events.push_back({Recorded::Finished, unhex(data), operation, outcome == "ok"});
        } else {
            events.push_back({Recorded::Late, line});
        }
    }
    return events;
}

// Runs `program` (the tree's runner or a link to it) with exactly `environment`, the password on
// its standard input, and parses its lines; `lines` receives the raw standard output.
inline OperationRun run_operation(
    const std::string& program, std::vector<std::string> arguments,
    const std::vector<std::pair<std::string, std::string>>& environment,
    std::string_view password = {}, std::string* lines = nullptr) {
    platform::Command command(program);
    command.args = std::move(arguments);
    command.clear_environment = true;
    command.set_environment = environment;
    command.stdin_mode = platform::Stdio::Pipe;
    command.stdout_mode = platform::Stdio::Pipe;
    OperationRun run;
    auto child = platform::spawn(command);
    if (!child) {
        ADD_FAILURE() << "cannot start " << program << ": " << child.error();
        return run;
    }
    (void)platform::write_all(child->stdin_pipe().get(), password);
    child->stdin_pipe().reset();
    auto text = platform::read_to_end(child->stdout_pipe().get());
    auto status = child->wait();
    run.wait_status = status ? *status : -1;
    if (text) {
        run.events = parse_events(*text);
        if (lines) *lines = *text;
    }
    return run;
}

inline OperationRun run_operation(
    const AppTree& tree, int operation,
    const std::vector<std::pair<std::string, std::string>>& environment,
    std::string_view password = {}, bool fingerprint = false) {
    std::vector<std::string> arguments{std::to_string(operation)};
    if (fingerprint) arguments.push_back("fingerprint");
    return run_operation(tree.runner(), std::move(arguments), environment, password);
}

// Names of the entries of `directory`, sorted.
inline std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace operations_support
