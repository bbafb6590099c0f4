#pragma once
// Helpers for the backend's root tests: each test body runs in a forked child with a mount
// namespace of its own, so that the tmpfs and overlay layers one test lays over /usr/local/sbin,
// /usr/bin or /usr/sbin never reach another test, even when the whole test program runs in one
// process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/process.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/sandbox.h"

namespace backend_root_tests {

using fixtures::exists;
using fixtures::read_file;

// Runs `body` in a forked child inside a fresh private mount namespace; a gtest failure or an
// exception there fails the calling test.
inline void isolated(const std::function<void()>& body) {
    fixtures::scratch_directory();  // mounted here, so the children share it and it is removed once
    std::fflush(nullptr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int status = 0;
        fixtures::enter_private_mount_namespace();
        // A child that exits before reading its input must not kill the test with SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        try {
            body();
            status = ::testing::Test::HasFailure() ? 1 : 0;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "exception: %s\n", error.what());
            status = 1;
        }
        std::fflush(nullptr);
        ::_exit(status);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(platform::exited_successfully(status))
        << "isolated test body: " << platform::exit_status_text(status);
}

// A fresh log directory on the fixtures' scratch tmpfs, writable by root and test users alike.
inline std::string make_log_directory() {
    static int counter = 0;
    std::string path = fixtures::scratch_directory() + "/backend-logs." +
                       std::to_string(::getpid()) + "." + std::to_string(++counter);
    if (::mkdir(path.c_str(), 01777) != 0 || ::chmod(path.c_str(), 01777) != 0)
        throw std::runtime_error("cannot create " + path);
    return path;
}

struct Outcome {
    int wait_status = -1;
    std::string out;
    std::string err;
    std::string status_text() const { return platform::exit_status_text(wait_status); }
};

// Starts `program` with `args`, an environment of only `environment`, `input` on standard input
// (then closed), and collects both output streams.
inline Outcome run_with_input(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& environment,
                              const std::string& input,
                              const std::string& working_directory = "/") {
    platform::Command command(program);
    for (const auto& arg : args) command.arg(arg);
    command.clear_environment = true;
    for (const auto& [name, value] : environment) command.env(name, value);
    command.working_directory = working_directory;
    command.stdin_mode = platform::Stdio::Pipe;
    command.stdout_mode = platform::Stdio::Pipe;
    command.stderr_mode = platform::Stdio::Pipe;
    auto child = platform::spawn(command);
    if (!child) throw std::runtime_error(program + ": " + child.error());
    // Small inputs fit into the pipe, so writing them all before reading cannot block.
    (void)platform::write_all(child->stdin_pipe().get(), input);
    child->stdin_pipe().reset();
    Outcome run;
    // Outputs are small: read one after the other.
    run.out = platform::read_to_end(child->stdout_pipe().get()).value_or("read failed");
    run.err = platform::read_to_end(child->stderr_pipe().get()).value_or("read failed");
    run.wait_status = child->wait().value_or(-1);
    return run;
}

}  // namespace backend_root_tests
