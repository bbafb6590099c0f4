#pragma once
// Helpers shared by the backend and solvane integration tests: fixture files, a copied solvane
// tree with a detector of the test's choosing, and running a check as an unprivileged user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"

namespace backend_tests {

using fixtures::exists;
using fixtures::in_ci;
using fixtures::read_file;

inline std::string temp_parent() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

// A fresh temporary directory, mode 0755 so that an unprivileged user can look into it, under
// its canonical path (so paths built from it are already canonical).
class Scratch {
  public:
    Scratch() : dir_(make()) {
        ::chmod(dir_.path().c_str(), 0755);
        root_ = platform::canonical_path(dir_.path()).value();
    }
    const std::string& path() const { return root_; }
    std::string operator/(const std::string& name) const { return root_ + "/" + name; }

  private:
    static platform::TempDir make() {
        auto dir = platform::TempDir::create(temp_parent());
        if (!dir) throw std::runtime_error(dir.error());
        return std::move(*dir);
    }
    platform::TempDir dir_;
    std::string root_;
};

inline void write_file(const std::string& path, std::string_view contents, mode_t mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        if (!out) throw std::runtime_error("cannot write " + path);
    }
    if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("cannot chmod " + path);
}

inline mode_t permission_bits(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return static_cast<mode_t>(-1);
    return status.st_mode & 07777;
}

inline std::vector<std::string> directory_entries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A trusted executable (a small shell script) at `path`, mode 0755, its directory 0755.
inline void write_executable(const std::string& path,
                             std::string_view body = "#!/bin/sh\nexit 0\n") {
    write_file(path, body, 0755);
    ::chmod(std::filesystem::path(path).parent_path().c_str(), 0755);
}

constexpr uid_t unprivileged_id = 65534;  // nobody / nogroup

// Runs `check` in a forked child and returns what it returned; with `drop_root`, a child running
// as root first drops to uid and gid 65534.
inline std::string in_child(const std::function<std::string()>& check, bool drop_root) {
    auto pipe = platform::make_pipe();
    if (!pipe) throw std::runtime_error(pipe.error());
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        pipe->read.reset();
        std::string answer;
        if (drop_root && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 ||
             ::setresgid(unprivileged_id, unprivileged_id, unprivileged_id) != 0 ||
             ::setresuid(unprivileged_id, unprivileged_id, unprivileged_id) != 0)) {
            answer = "cannot drop privileges";
        } else {
            answer = check();
        }
        (void)platform::write_all(pipe->write.get(), answer);
        ::_exit(0);
    }
    pipe->write.reset();
    std::string answer = platform::read_to_end(pipe->read.get()).value_or("read failed");
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return answer;
}

// Runs `check` without root rights (permission bits mean nothing to root).
inline std::string as_unprivileged(const std::function<std::string()>& check) {
    return in_child(check, true);
}

// Whether tests that need root (chown, mknod, setpriv) can run; outside CI they skip otherwise.
inline bool have_root() { return ::geteuid() == 0; }
#define BACKEND_REQUIRE_ROOT()                                            \
    do {                                                                  \
        if (!backend_tests::have_root()) {                                \
            if (backend_tests::in_ci()) FAIL() << "this test needs root"; \
            GTEST_SKIP() << "needs root";                                 \
        }                                                                 \
    } while (0)

// A copy of the built solvane at <root>/usr/bin/solvane, with the detector of the test's choosing
// at <root>/scripts/detect-package-managers.sh (detector_path follows /proc/self/exe).
class SolvaneTree {
  public:
    explicit SolvaneTree(std::string_view detector_body) {
        std::filesystem::create_directories(root_ / "usr/bin");
        std::filesystem::copy_file(fixtures::appdir() + "/usr/bin/solvane", program(),
                                   std::filesystem::copy_options::overwrite_existing);
        ::chmod(program().c_str(), 0755);
        write_file(detector(), detector_body, 0644);
        ::chmod((root_ / "usr").c_str(), 0755);
        ::chmod((root_ / "usr/bin").c_str(), 0755);
        ::chmod((root_ / "scripts").c_str(), 0755);
    }
    std::string root() const { return root_.path(); }
    std::string program() const { return root_ / "usr/bin/solvane"; }
    std::string detector() const { return root_ / "scripts/detect-package-managers.sh"; }

  private:
    Scratch root_;
};

struct ProcessResult {
    int exit_status = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `args`, an empty environment plus `environment`, in `working_directory`,
// stdin null; `prefix` (such as setpriv and its options) is put before the program.
inline ProcessResult run_program(
    const std::string& program, const std::string& working_directory,
    const std::vector<std::pair<std::string, std::string>>& environment = {},
    const std::vector<std::string>& prefix = {}, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    platform::Command command(argv.front());
    for (size_t i = 1; i < argv.size(); ++i) command.arg(argv[i]);
    command.clear_environment = true;
    for (const auto& [name, value] : environment) command.env(name, value);
    command.working_directory = working_directory;
    command.stdin_mode = platform::Stdio::Null;
    auto collected = platform::run_collect(std::move(command));
    if (!collected) throw std::runtime_error(collected.error());
    ProcessResult result;
    result.exit_status =
        WIFEXITED(collected->wait_status) ? WEXITSTATUS(collected->wait_status) : -1;
    result.out = std::move(collected->standard_output);
    result.err = std::move(collected->standard_error);
    return result;
}

// A detector script that prints `lines` verbatim.
inline std::string printing_detector(std::string_view output, int exit_status = 0) {
    std::string body = "#!/bin/bash\nprintf '%s' '";
    for (char c : output) {
        if (c == '\'')
            body += "'\\''";
        else
            body += c;
    }
    body += "'\nexit " + std::to_string(exit_status) + "\n";
    return body;
}

}  // namespace backend_tests
