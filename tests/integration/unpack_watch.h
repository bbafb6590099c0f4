#pragma once
// Follows an image's stub through its unpacking with inotify, step by step: its tree appearing in
// the temporary directory, then each entry created in the tree (directories are followed as they
// appear) and each file written to its end. A test can act right after any step, on a fast machine
// or a slow one alike.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/fd.h"

namespace payload_support {

class UnpackWatch {
  public:
    // Watches `directory`, where a stub will create its tree.
    explicit UnpackWatch(const std::string& directory) : inotify_(::inotify_init1(IN_CLOEXEC)) {
        EXPECT_TRUE(inotify_.valid()) << "inotify_init1 failed";
        follow(directory);
    }

    // Waits until `count` steps have passed since the watch began, or `other` (the stub's output)
    // is readable or closed, whichever comes first; whether the steps came first.
    bool wait_for_steps(int count, int other) {
        while (steps_ < count) {
            pollfd ready[] = {{inotify_.get(), POLLIN, 0}, {other, POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) continue;  // EINTR
            if (ready[1].revents != 0) return false;
            if (ready[0].revents != 0) take_events();
        }
        return true;
    }

    int steps() const { return steps_; }

  private:
    static constexpr uint32_t mask = IN_CREATE | IN_CLOSE_WRITE;

    void follow(const std::string& directory) {
        const int watch = ::inotify_add_watch(inotify_.get(), directory.c_str(), mask);
        // A directory already gone again (its stub ended) cannot be followed, nor needs to be.
        if (watch >= 0) directories_[watch] = directory;
    }

    void take_events() {
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & mask) == 0) continue;  // the watch's own events (IN_IGNORED)
            ++steps_;
            if ((event->mask & IN_CREATE) && (event->mask & IN_ISDIR))
                follow(directories_[event->wd] + "/" + event->name);
        }
    }

    platform::Fd inotify_;
    std::map<int, std::string> directories_;
    int steps_ = 0;
};

}  // namespace payload_support
