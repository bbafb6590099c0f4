// Both window programs, run by an ordinary user (uid 65534) under a private Xvfb: another process
// of that same user cannot open the window's memory, and a crash with core dumps allowed writes
// no core file, while the setup window holds a typed password. Root, with CAP_SYS_PTRACE, still
// reads the window's memory (the memory scans of the other tests rely on it). A dumpable program
// of the same user under the same conditions shows that both checks can fail: its memory opens
// and its crash leaves a core file.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/memory_scan.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/window_controls.h"
#include "tests/fixtures/window_program.h"
#include "tests/fixtures/xvfb.h"

namespace {

using fixtures::eventually;
using fixtures::Rgb;

constexpr uid_t user = 65534;  // nobody: an ordinary account that every system has
constexpr gid_t group = 65534;

// A directory of the user's own, for a program's home and working directory (where a core file
// lands, as the kernel's core pattern on this machine is a plain file name).
platform::TempDir users_directory() {
    auto dir = platform::TempDir::create("/tmp");
    if (!dir) throw std::runtime_error(dir.error());
    if (::chown(dir->path().c_str(), user, group) != 0)
        throw std::runtime_error("cannot hand " + dir->path() + " to the user");
    return std::move(*dir);
}

// `program` with `args`, run as the user in `directory`.
platform::Command as_user(const std::string& program, const std::vector<std::string>& args,
                          const std::string& directory) {
    platform::Command command("/usr/bin/setpriv");
    command.args = {"--reuid=" + std::to_string(user), "--regid=" + std::to_string(group),
                    "--clear-groups", "--", program};
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.working_directory = directory;
    return command;
}

// A sanitizer runtime in `command`'s program would turn core dumps off at start and catch the
// crash signal itself: it must leave both to the kernel, as a plain program does.
platform::Command crashing_like_a_plain_program(platform::Command command) {
    constexpr const char* plain = "handle_segv=0:disable_coredump=0";
    for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        std::string options;
        for (const auto& [set_name, value] : command.set_environment)
            if (set_name == name) options = value;
        if (options.empty() && std::getenv(name)) options = std::getenv(name);
        command.env(name, options.empty() ? plain : options + ":" + plain);
    }
    return command;
}

// What open(2) of /proc/`pid`/mem gives a process of the user: 0 when it opens, else the errno.
int open_memory_as_user(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/mem";
    const pid_t reader = ::fork();
    if (reader == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)
            ::_exit(255);
        const int fd = ::open(path.c_str(), O_RDONLY);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    if (reader < 0 || ::waitpid(reader, &status, 0) != reader || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Core dumps allowed, as `ulimit -c unlimited` or a desktop's defaults allow them, for the
// programs started while it lives (they inherit the limit); this process gets its own back.
class CoreDumpsAllowed {
  public:
    CoreDumpsAllowed() {
        ::getrlimit(RLIMIT_CORE, &saved_);
        const rlimit allowed{saved_.rlim_max, saved_.rlim_max};
        if (::setrlimit(RLIMIT_CORE, &allowed) != 0)
            throw std::runtime_error("core files cannot be allowed: " +
                                     std::string(strerror(errno)));
    }
    ~CoreDumpsAllowed() { ::setrlimit(RLIMIT_CORE, &saved_); }
    CoreDumpsAllowed(const CoreDumpsAllowed&) = delete;
    CoreDumpsAllowed& operator=(const CoreDumpsAllowed&) = delete;

  private:
    rlimit saved_{};
};

// A program started with core dumps allowed.
platform::Result<fixtures::WindowProgram> start_allowing_core_dumps(
    const platform::Command& command) {
    CoreDumpsAllowed allowed;
    return fixtures::WindowProgram::start(command);
}

std::vector<std::string> core_files(const std::string& directory) {
    std::vector<std::string> cores;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().filename().string().starts_with("core"))
            cores.push_back(entry.path().string());
    return cores;
}

struct WindowCase {
    const char* name;
    const char* program;  // under the AppDir's usr/bin
    const char* window_class;
    bool type_password;  // into the authorization dialog of the setup prompt's "Yes, Set Up"
};

class WindowMemoryPrivacy : public ::testing::TestWithParam<WindowCase> {
  protected:
    void SetUp() override {
        const std::string pattern = fixtures::read_file("/proc/sys/kernel/core_pattern");
        std::string missing;
        if (!fixtures::Xvfb::available()) missing = "Xvfb or its tools are missing";
        if (::geteuid() != 0) missing = "the test must run as root to switch users";
        if (::access("/usr/bin/setpriv", X_OK) != 0) missing = "setpriv is missing";
        if (!pattern.starts_with("core"))
            missing = "core files do not land in the working directory (pattern " + pattern + ")";
        if (!missing.empty()) {
            if (fixtures::in_ci()) FAIL() << missing;
            GTEST_SKIP() << missing;
        }
        ASSERT_EQ(xvfb_.start(), "");
    }

    void xdotool(const std::vector<std::string>& args) {
        auto ran = xvfb_.run_tool("/usr/bin/xdotool", args);
        ASSERT_TRUE(ran) << ran.error();
    }

    // The top-left pixel: the panel's fill, darkened while a dialog dims the window.
    std::optional<Rgb> corner(const std::string& window) {
        auto shot = xvfb_.screenshot(window);
        if (!shot) return std::nullopt;
        return shot->at(2, 2);
    }

    fixtures::Xvfb xvfb_;
};

// The conditions are sound: a dumpable program of the user can be read by the user, and dumps
// core in its working directory.
TEST_F(WindowMemoryPrivacy, AnOrdinaryProgramOfTheUserIsReadableAndDumpsCore) {
    platform::TempDir home = users_directory();
    auto program = start_allowing_core_dumps(crashing_like_a_plain_program(
        as_user(fixtures::test_bin("test_helper"), {"sleep-ms", "60000"}, home.path())));
    ASSERT_TRUE(program) << program.error();
    ASSERT_TRUE(eventually(
        [&] {
            return fixtures::read_file("/proc/" + std::to_string(program->pid()) + "/comm") ==
                   "test_helper\n";
        },
        *program));
    EXPECT_EQ(open_memory_as_user(program->pid()), 0);
    ASSERT_EQ(::kill(program->pid(), SIGSEGV), 0);
    auto status = program->wait(fixtures::window_patience);
    ASSERT_TRUE(status) << program->state();
    EXPECT_TRUE(WIFSIGNALED(*status) && WCOREDUMP(*status)) << platform::exit_status_text(*status);
    EXPECT_EQ(core_files(home.path()).size(), 1u);
}

TEST_P(WindowMemoryPrivacy, NoOtherProcessOfTheUserReadsTheWindowAndACrashWritesNoCore) {
    platform::TempDir home = users_directory();
    auto window_program =
        start_allowing_core_dumps(crashing_like_a_plain_program(xvfb_.window_program(
            as_user(fixtures::appdir() + "/usr/bin/" + GetParam().program, {}, home.path()),
            home.path())));
    ASSERT_TRUE(window_program) << window_program.error();
    auto found =
        xvfb_.find_window("^" + std::string(GetParam().window_class) + "$", *window_program);
    ASSERT_TRUE(found) << found.error();
    const std::string window = *found;
    const Rgb light{245, 245, 245};
    ASSERT_TRUE(eventually([&] { return corner(window) == light; }, *window_program))
        << "the window was never drawn";

    const fixtures::SecretText password(24);
    fixtures::MemoryScan scan(password);
    if (GetParam().type_password) {
        fixtures::WindowControls controls(
            xvfb_, window,
            fixtures::controls_file(fixtures::controls_directory(home.path()),
                                    GetParam().window_class),
            *window_program);
        auto clicked = controls.click({"Yes, Set Up"});
        ASSERT_TRUE(clicked) << clicked.error();
        ASSERT_TRUE(eventually(
            [&] {
                auto pixel = corner(window);
                return pixel && *pixel != light;
            },
            *window_program))
            << "the authorization dialog did not open";
        xdotool({"type", "--delay", "30", password.reveal()});
        // Root still reads the window: the password is there, as typed and in the field.
        std::vector<fixtures::MemoryHit> typed;
        EXPECT_TRUE(eventually(
            [&] {
                typed = scan.run(window_program->pid());
                return std::ranges::any_of(typed, [](auto& hit) { return !hit.utf16; });
            },
            *window_program))
            << "the typed password did not reach the window:\n"
            << fixtures::describe(typed);
    }

    const int opened = open_memory_as_user(window_program->pid());
    EXPECT_TRUE(opened == EACCES || opened == EPERM)
        << "another process of the user opened the window's memory: " << opened;

    ASSERT_EQ(::kill(window_program->pid(), SIGSEGV), 0);
    auto status = window_program->wait(fixtures::window_patience);
    ASSERT_TRUE(status) << window_program->state();
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGSEGV && !WCOREDUMP(*status))
        << platform::exit_status_text(*status);
    for (const std::string& core : core_files(home.path())) {
        const bool holds = fixtures::read_file(core).find(password.reveal()) != std::string::npos;
        ADD_FAILURE() << "the crash left " << core
                      << (holds ? ", which holds the typed password" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, WindowMemoryPrivacy,
    ::testing::Values(WindowCase{"SetupWithATypedPassword", "orvik-setup-utility",
                                 "orvik-setup-utility", true},
                      WindowCase{"Installed", "solvane-gui", "solvane", false}),
    [](const auto& generated) { return std::string(generated.param.name); });

}  // namespace
