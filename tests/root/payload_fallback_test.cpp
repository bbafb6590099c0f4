// The application image where its temporary directory cannot hold or run the unpacked tree:
// TMPDIR on a tmpfs mounted noexec, read-only or full, or missing. The image falls back to
// XDG_RUNTIME_DIR, then to a private directory in the cache directory, says why where a desktop
// user sees it when nothing works, and removes trees that a killed image left behind.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/integration/payload_support.h"

namespace {

using namespace payload_support;
using Environment = std::vector<std::pair<std::string, std::string>>;

enum class Fault { Noexec, ReadOnly, Full, Missing };

// A temporary directory with `fault`, made in `parent`.
std::string faulty_directory(const std::string& parent, Fault fault) {
    const std::string directory = parent + "/tmp";
    if (fault == Fault::Missing) return directory;
    std::filesystem::create_directory(directory);
    const unsigned long flags = fault == Fault::Noexec     ? MS_NOEXEC
                                : fault == Fault::ReadOnly ? MS_RDONLY
                                                           : 0;
    if (::mount("tmpfs", directory.c_str(), "tmpfs", flags, "size=256k,mode=1777") != 0)
        throw std::runtime_error("mount tmpfs: " + std::string(std::strerror(errno)));
    if (fault == Fault::Full) {
        std::ofstream filler(directory + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size())) filler.flush();
    }
    return directory;
}

// Waits until process `pid`, not our child, has ended: it is gone or a zombie, whose files are
// all closed.
void wait_until_ended(const std::string& pid) {
    for (;;) {
        const std::string stat = fixtures::read_file("/proc/" + pid + "/stat");
        const size_t state = stat.rfind(") ");
        if (state == std::string::npos || stat[state + 2] == 'Z') return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class PayloadFallback : public PayloadImage {
  protected:
    std::string directory(const std::string& name) const {
        const std::string path = spare_ / name;
        std::filesystem::create_directories(path);
        return path;
    }
    // Starts the image with `environment`, closes the probe's input, and waits for the end.
    Finished run(const Environment& environment, std::string& tree) {
        return run_image(
            {}, 0, [&](const std::string& report) { tree = unpacked_tree(report); }, environment);
    }

    Scratch spare_;
};

struct FallbackCase {
    const char* name;
    Fault fault;
    bool runtime_directory_usable;  // when not, the cache directory is the fallback
};

class PayloadFallbackCases : public PayloadFallback,
                             public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(PayloadFallbackCases, RunsFromTheFirstUsableDirectoryAndRemovesWhatItMade) {
    const std::string temporary = faulty_directory(spare_.path(), GetParam().fault);
    const std::string runtime = directory("runtime");
    const std::string cache = directory("cache");
    Environment environment = {
        {"TMPDIR", temporary},
        {"XDG_RUNTIME_DIR", GetParam().runtime_directory_usable ? runtime : ""},
        {"XDG_CACHE_HOME", cache}};
    std::string tree;
    const Finished finished = run(environment, tree);

    const std::string expected_parent =
        GetParam().runtime_directory_usable ? runtime : cache + "/solvane";
    EXPECT_EQ(platform::parent_path(tree).value_or(""), expected_parent) << finished.out;
    EXPECT_EQ(finished.err, "");
    ASSERT_TRUE(WIFEXITED(finished.wait_status))
        << platform::exit_status_text(finished.wait_status);
    EXPECT_EQ(WEXITSTATUS(finished.wait_status), 0);
    // The tree is gone, and so is the private directory made for it in the cache.
    EXPECT_FALSE(fixtures::exists(tree));
    EXPECT_TRUE(backend_tests::directory_entries(runtime).empty());
    EXPECT_TRUE(backend_tests::directory_entries(cache).empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, PayloadFallbackCases,
                         ::testing::Values(FallbackCase{"NoexecToRuntime", Fault::Noexec, true},
                                           FallbackCase{"ReadOnlyToRuntime", Fault::ReadOnly, true},
                                           FallbackCase{"FullToRuntime", Fault::Full, true},
                                           FallbackCase{"MissingToRuntime", Fault::Missing, true},
                                           FallbackCase{"NoexecToCache", Fault::Noexec, false},
                                           FallbackCase{"ReadOnlyToCache", Fault::ReadOnly, false},
                                           FallbackCase{"FullToCache", Fault::Full, false},
                                           FallbackCase{"MissingToCache", Fault::Missing, false}),
                         [](const auto& generated) { return std::string(generated.param.name); });

// With no usable directory at all, the image says why on standard error and through
// notify-send (a stand-in found on PATH), and leaves nothing behind.
TEST_F(PayloadFallback, WhenNothingCanRunItSaysWhyOnStandardErrorAndAsANotification) {
    const std::string temporary = faulty_directory(spare_.path(), Fault::Noexec);
    const std::string bin = directory("bin");
    const std::string log = spare_ / "notify.log";
    backend_tests::write_file(bin + "/notify-send",
                              "#!/bin/bash\nprintf '%s\\n' \"$@\" >>" + log + "\n", 0755);
    std::string report;
    auto image = start_image({}, 0, report,
                             {{"TMPDIR", temporary},
                              {"XDG_RUNTIME_DIR", ""},
                              {"XDG_CACHE_HOME", ""},
                              {"HOME", "/proc"},
                              {"PATH", bin + ":/usr/bin:/bin"}});
    ASSERT_TRUE(image);
    EXPECT_EQ(report, "");
    const std::string err = platform::read_to_end(image->stderr_pipe().get()).value_or("?");
    const auto status = image->wait();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);

    const std::string text = "Solvane cannot start: none of " + temporary +
                             ", XDG_RUNTIME_DIR (not set) and /proc/.cache/solvane can hold its "
                             "files and run programs from them (each is missing, read-only, full "
                             "or mounted noexec).";
    EXPECT_EQ(err, text + "\n");
    EXPECT_EQ(fixtures::read_file(log), "--app-name=Solvane\nSolvane cannot start\n" + text + "\n");
    EXPECT_TRUE(backend_tests::directory_entries(temporary).empty());
}

// A tree whose image was killed outright stays while its program runs, and a later start removes
// it once the program has ended; trees in use by other images are left alone.
TEST_F(PayloadFallback, ALaterStartRemovesTreesThatNoProgramUses) {
    std::string first_report;
    auto first = start_image({}, 0, first_report);
    ASSERT_TRUE(first);
    const std::string first_tree = unpacked_tree(first_report);
    ASSERT_FALSE(first_tree.empty()) << first_report;
    // The probe, the image's child, lives on with its input open; only the image dies.
    const std::string image_pid = std::to_string(first->pid());
    const std::string children =
        fixtures::read_file("/proc/" + image_pid + "/task/" + image_pid + "/children");
    ASSERT_FALSE(children.empty());
    const std::string probe_pid = children.substr(0, children.find(' '));
    ASSERT_TRUE(first->kill(SIGKILL));
    ASSERT_TRUE(first->wait());

    std::string tree;
    Finished second = run({}, tree);
    EXPECT_EQ(WEXITSTATUS(second.wait_status), 0);
    EXPECT_TRUE(fixtures::exists(first_tree)) << "removed while its program still ran";

    // The probe ends when its input closes; the next start finds the tree unused.
    first->stdin_pipe().reset();
    wait_until_ended(probe_pid);
    Finished third = run({}, tree);
    EXPECT_EQ(WEXITSTATUS(third.wait_status), 0);
    EXPECT_FALSE(fixtures::exists(first_tree));
    EXPECT_TRUE(backend_tests::directory_entries(temp_.path()).empty());
}

}  // namespace
