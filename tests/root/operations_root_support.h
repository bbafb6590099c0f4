#pragma once
// Helpers for root tests of the operations: fake package managers on a private tmpfs over
// /usr/local/sbin (the first directory of the update script's PATH and of sudo's secure_path),
// the real managers hidden behind an overlay of /usr/bin, and the fakes' logs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/sandbox.h"
#include "tests/integration/operations_support.h"

namespace operations_root_support {

using Env = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* managers[] = {"pacman", "flatpak", "apt", "dnf", "snap"};

inline void expect_ran_fine(int status) {
    EXPECT_TRUE(platform::exited_successfully(status))
        << "body as the test user: " << platform::exit_status_text(status);
}

// A fresh directory for fakes' logs, writable by root and test users alike.
inline std::string make_logs() { return fixtures::make_shared_directory("operations-logs"); }

// The fakes named in `fakes` in /usr/local/sbin (exit status as given), no other package manager
// anywhere the detector or the template looks, and a log directory for the fakes.
inline std::string fake_managers(const std::vector<std::pair<std::string, int>>& fakes) {
    fixtures::mount_tmpfs("/usr/local/sbin");
    fixtures::overlay_directory("/usr/bin");
    for (const char* name : managers) {
        std::string real = std::string("/usr/bin/") + name;
        if (fixtures::exists(real)) {
            EXPECT_EQ(::unlink(real.c_str()), 0) << real;
        }
        for (const char* dir : {"/usr/local/bin", "/usr/sbin", "/bin", "/sbin", "/snap/bin",
                                "/var/lib/snapd/snap/bin"}) {
            EXPECT_FALSE(fixtures::exists(std::string(dir) + "/" + name))
                << "a real " << name << " in " << dir;
        }
    }
    std::string logs = make_logs();
    for (const auto& [name, status] : fakes)
        fixtures::write_fake_tool("/usr/local/sbin", name, logs, status);
    return logs;
}

// A fake's log without its first line (the path it was run by): arguments, uid, standard input.
inline std::string fake_log(const std::string& logs, const std::string& name) {
    std::string text = fixtures::read_file(logs + "/" + name + ".log");
    size_t newline = text.find('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// A setup build's payload image in `tree` (a script that exits 0), its folders readable by all.
inline void give_payload(const operations_support::AppTree& tree) {
    std::string payload = tree.root() + "/usr/share/solvane/payload/Solvane-x86_64.AppImage";
    if (auto made = platform::create_directories(*platform::parent_path(payload), 0755); !made)
        throw std::runtime_error(made.error());
    for (std::string dir = *platform::parent_path(payload); dir != tree.root();
         dir = *platform::parent_path(dir))
        ::chmod(dir.c_str(), 0755);
    operations_support::write_file(payload, "#!/bin/sh\nexit 0\n", 0755);
}

inline Env user_env(const fixtures::TestUser& user) {
    return {{"HOME", user.home},
            {"USER", user.name},
            {"LOGNAME", user.name},
            {"PATH", "/usr/bin:/bin"}};
}

}  // namespace operations_root_support
