// The accessibility module the window loads at run time: one thread that owns GLib's default main
// context, every ATK object and the AT-SPI bridge. The window hands it updates through a queue and
// an eventfd, so that the window's thread never calls into GLib.
#include <atk-bridge.h>
#include <glib-unix.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "gui/accessibility/atk_tree.h"
#include "gui/accessibility/bridge.h"

namespace gui::accessibility {
namespace {

// At exit the window waits this long for the thread: the bridge's first call to the bus may block
// for libdbus's default of 25 s, and the window does not wait for it.
constexpr std::chrono::milliseconds exit_patience{300};

// What the window's thread and the accessibility thread share; the last of them to let go frees
// it, so a thread left behind at exit never sees it gone.
struct Shared {
    Shared() : wakeup(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Shared() {
        if (wakeup >= 0) ::close(wakeup);
    }
    void signal() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeup, &one, sizeof one);
    }

    const int wakeup;
    std::string application, toolkit_version;
    void (*wake)(void*) = nullptr;
    void* wake_context = nullptr;

    std::mutex mutex;
    std::deque<Update> updates;
    std::vector<Request> requests;
    bool quit = false;
    bool ended = false;
    std::condition_variable ended_changed;
};

struct ThreadState {
    Shared& shared;
    Tree& tree;
    GMainLoop* loop;
};

gboolean on_wakeup(gint fd, GIOCondition, gpointer context) {
    auto& state = *static_cast<ThreadState*>(context);
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read_bytes = ::read(fd, &count, sizeof count);
    std::deque<Update> updates;
    bool quit = false;
    {
        const std::lock_guard lock(state.shared.mutex);
        updates.swap(state.shared.updates);
        quit = state.shared.quit;
    }
    if (quit) {
        g_main_loop_quit(state.loop);  // the watch is removed once the loop has ended
        return G_SOURCE_CONTINUE;
    }
    for (const Update& update : updates) state.tree.apply(update);
    return G_SOURCE_CONTINUE;
}

void run(std::shared_ptr<Shared> shared) {
    {
        Tree tree(shared->application.c_str(), [&shared = *shared](Request request) {
            {
                const std::lock_guard lock(shared.mutex);
                shared.requests.push_back(request);
            }
            shared.wake(shared.wake_context);
        });
        install_util_functions(tree.root(), shared->application, shared->toolkit_version);
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        ThreadState state{*shared, tree, loop};
        const guint watch = g_unix_fd_add(shared->wakeup, G_IO_IN, on_wakeup, &state);
        if (atk_bridge_adaptor_init(nullptr, nullptr) == 0) {
            g_main_loop_run(loop);
            atk_bridge_adaptor_cleanup();
        }
        g_source_remove(watch);
        g_main_loop_unref(loop);
    }
    const std::lock_guard lock(shared->mutex);
    shared->ended = true;
    shared->ended_changed.notify_all();
}

class ThreadBridge final : public Bridge {
  public:
    explicit ThreadBridge(std::shared_ptr<Shared> shared)
        : shared_(std::move(shared)), thread_(run, shared_) {}

    ~ThreadBridge() override {
        std::unique_lock lock(shared_->mutex);
        shared_->quit = true;
        shared_->signal();
        if (shared_->ended_changed.wait_for(lock, exit_patience, [&] { return shared_->ended; })) {
            lock.unlock();
            thread_.join();
        } else {
            thread_.detach();  // still waiting for the bus; it ends with the process
        }
    }

    void publish(Update update) override {
        {
            const std::lock_guard lock(shared_->mutex);
            shared_->updates.push_back(std::move(update));
        }
        shared_->signal();
    }

    std::vector<Request> take_requests() override {
        const std::lock_guard lock(shared_->mutex);
        return std::exchange(shared_->requests, {});
    }

  private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace
}  // namespace gui::accessibility

extern "C" __attribute__((visibility("default"))) gui::accessibility::Bridge*
solvane_accessibility_start(const char* application, const char* version, void (*wake)(void*),
                            void* wake_context) {
    using namespace gui::accessibility;
    auto shared = std::make_shared<Shared>();
    if (shared->wakeup < 0) return nullptr;
    shared->application = application;
    shared->toolkit_version = version;
    shared->wake = wake;
    shared->wake_context = wake_context;
    try {
        return new ThreadBridge(std::move(shared));
    } catch (const std::system_error&) {
        return nullptr;
    }
}
