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

using fixtures::isolated;

// A fresh log directory, writable by root and test users alike.
inline std::string make_log_directory() { return fixtures::make_shared_directory("backend-logs"); }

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
