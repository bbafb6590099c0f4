// A streamed child outlives the death of the process that reads it. The test process plays the
// window in a forked child and kills it outright; as the reaper of its orphaned descendants it then
// gets the streamed child back and sees how it ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/operations/runner.h"
#include "platform/temp.h"
#include "tests/fixtures/memory_scan.h"
#include "tests/integration/operations_support.h"

namespace {

using operations_support::exists;
using operations_support::read_file;

constexpr int lines_after_death = 20000;  // 200 KB: far beyond any pipe's buffer

// Orphaned descendants of this process come back to it while the guard lives.
struct OrphanReaper {
    OrphanReaper() { EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    ~OrphanReaper() {
        while (::waitpid(-1, nullptr, 0) > 0) {
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
};

// Forks the stand-in window: it streams `script` (bash) with `password` built one character at a
// time, so that only the password's own storage ever holds it whole, and discards the events.
pid_t start_window(const std::string& script, const fixtures::SecretText* password = nullptr) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    platform::WipingText typed;
    for (size_t i = 0; password && i < password->size(); ++i) {
        const char c = password->at(i);
        typed.append(std::string_view(&c, 1));
    }
    auto [sender, receiver] = platform::make_channel<operations::Event>();
    platform::Command command("/bin/bash");
    command.arg("-c").arg(script);
    (void)operations::stream(std::move(command), std::move(typed), sender);
    ::_exit(0);
}

// Waits for `path` while the stand-in window runs.
void wait_for_file(const std::string& path, pid_t window) {
    while (!exists(path)) {
        ASSERT_EQ(::waitpid(window, nullptr, WNOHANG), 0) << "the window ended before " << path;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The children of `pid` (its threads' children together).
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> found;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream list(task.path() / "children");
        for (pid_t child; list >> child;) found.push_back(child);
    }
    return found;
}

class ReaderDeath : public ::testing::Test {
  public:
    void SetUp() override {
        auto made = platform::TempDir::create(::testing::TempDir());
        ASSERT_TRUE(made) << made.error();
        dir_.emplace(std::move(*made));
    }
    std::string file(const char* name) const { return dir_->path() + "/" + name; }
    // Lets the streamed script end, whatever happened before.
    void release() const { std::ofstream(file("go")).close(); }

  private:
    std::optional<platform::TempDir> dir_;
};

// Releases the script when it goes, before the reaper waits for it.
struct Released {
    const ReaderDeath& test;
    ~Released() { test.release(); }
};

TEST_F(ReaderDeath, TheChildWritesEveryLineAndExitsNormallyAfterItsReaderIsKilled) {
    OrphanReaper reaper;
    const Released released(*this);
    const std::string script = "echo $$ >" + file("pid.tmp") + " && mv " + file("pid.tmp") + " " +
                               file("pid") + "\n" + "while [ ! -e " + file("go") +
                               " ]; do sleep 0.01; done\n"
                               "for ((i = 0; i < " +
                               std::to_string(lines_after_death) +
                               "; i++)); do echo \"line $i\" || exit 3; done\n"
                               "echo $i >" +
                               file("written") + "\n";
    const pid_t window = start_window(script);
    wait_for_file(file("pid"), window);
    const pid_t streamed = std::stoi(read_file(file("pid")));

    ASSERT_EQ(::kill(window, SIGKILL), 0);
    ASSERT_EQ(::waitpid(window, nullptr, 0), window);
    release();

    int status = 0;
    ASSERT_EQ(::waitpid(streamed, &status, 0), streamed) << "the child came back to the reaper";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << platform::exit_status_text(status);
    EXPECT_EQ(read_file(file("written")), std::to_string(lines_after_death) + "\n");
}

TEST_F(ReaderDeath, TheProcessKeepingThePipesHoldsNoCopyOfThePassword) {
    OrphanReaper reaper;
    const Released released(*this);
    const fixtures::SecretText password(24);
    const std::string script = "read -r line\ntouch " + file("read") + "\nwhile [ ! -e " +
                               file("go") + " ]; do sleep 0.01; done\n";
    const pid_t window = start_window(script, &password);
    wait_for_file(file("read"), window);

    // The keeper is a fork of the window: it runs the test's own program, bash does not.
    const auto own_program = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<pid_t> keepers;
    for (pid_t child : children_of(window)) {
        std::error_code ended;  // a child that already ended has no program
        if (std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", ended) ==
            own_program)
            keepers.push_back(child);
    }
    ASSERT_EQ(keepers.size(), 1u) << "one process besides bash keeps the pipes";
    fixtures::MemoryScan scan(password);
    const auto hits = scan.run(keepers.front());
    EXPECT_TRUE(hits.empty()) << fixtures::describe(hits);

    release();
    ASSERT_EQ(::waitpid(window, nullptr, 0), window);
}

}  // namespace
