/*
 * Builds an overlay root in a directory of its own under the fixtures' scratch directory and moves
 * the calling process into it. The steps depend on their order: the layer is copied and the
 * overlay mounted first, everything else is then mounted below the merged path, and the root is
 * switched last, because the bind sources are paths of the old root. The helpers turn a failure
 * into a std::runtime_error, and nothing mounted before it is undone here.
 */
#include "tests/real_managers/private_root.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/fixtures/sandbox.h"

namespace real_managers {
namespace {

// Call it with the result of the system call itself: the reason comes from the last OS error,
// which another call in between could replace.
void check_os(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("private root: " + what + ": " + platform::last_os_error());
}

void make_directories(const std::string& path) {
    if (auto made = platform::create_directories(path, 0755); !made)
        throw std::runtime_error("private root: create " + path + ": " + made.error());
}

// Without `recursive`, mounts below `source` are left out and their mount points show what lies
// underneath.
void bind_mount(const std::string& source, const std::string& target, bool recursive) {
    make_directories(target);
    const unsigned long flags = MS_BIND | (recursive ? MS_REC : 0);
    check_os(::mount(source.c_str(), target.c_str(), nullptr, flags, nullptr) == 0,
             "bind " + source + " on " + target);
}

void tmpfs(const std::string& target, const char* mode) {
    make_directories(target);
    const std::string options = std::string("mode=") + mode;
    check_os(::mount("tmpfs", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0,
             "tmpfs on " + target);
}

void copy_tree(const std::string& from, const std::string& to) {
    auto copied = platform::run_collect(platform::Command("/bin/cp").arg("-a").arg(from).arg(to));
    if (!copied || !platform::exited_successfully(copied->wait_status))
        throw std::runtime_error("private root: cp -a " + from + " " + to + ": " +
                                 (copied ? copied->standard_error : copied.error()));
}

}  // namespace

void enter_private_root(const std::string& layer, const std::vector<std::string>& kept) {
    static int count = 0;
    const std::string& scratch = fixtures::scratch_directory();
    // The process number keeps forked children apart, since they inherit `count`; the second call
    // in process 412 gets root.412.2.
    const std::string base =
        scratch + "/root." + std::to_string(::getpid()) + "." + std::to_string(++count);
    fixtures::mount_tmpfs(base);
    // The target does not exist yet, so cp makes it the copy itself instead of placing the layer's
    // directory inside it.
    copy_tree(layer, base + "/layer");
    // Overlayfs needs the upper and work directories on one filesystem, here the tmpfs at `base`.
    const std::string upper = base + "/upper", work = base + "/work", merged = base + "/merged";
    for (const auto& directory : {upper, work, merged}) make_directories(directory);
    // What pacman's maintainer scripts would have made; the layer holds only unpacked files.
    make_directories(upper + "/var/lib/pacman");
    // The leftmost lower directory wins, so a file in the layer hides the machine's file of the
    // same path.
    const std::string options =
        "lowerdir=" + base + "/layer:/,upperdir=" + upper + ",workdir=" + work;
    check_os(::mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) == 0,
             "overlay on " + merged);

    for (const char* system : {"/proc", "/sys", "/dev"}) bind_mount(system, merged + system, true);
    // These come before the binds below, or they would cover a scratch or kept directory that lies
    // under /tmp or /run.
    tmpfs(merged + "/tmp", "1777");
    tmpfs(merged + "/run", "0755");
    // Only the scratch tmpfs itself: the private root's own layers live below it.
    bind_mount(scratch, merged + scratch, false);
    for (const auto& directory : kept) bind_mount(directory, merged + directory, true);

    // pivot_root(".", ".") stacks the old root under the new one; detaching it leaves the new.
    check_os(::chdir(merged.c_str()) == 0, "chdir " + merged);
    check_os(::syscall(SYS_pivot_root, ".", ".") == 0, "pivot_root");
    // A plain unmount would fail as busy while other mounts still hang below the old root.
    check_os(::umount2(".", MNT_DETACH) == 0, "detach the old root");
    check_os(::chdir("/") == 0, "chdir /");
}

}  // namespace real_managers
