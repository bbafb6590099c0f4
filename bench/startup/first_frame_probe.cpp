// Loaded with LD_PRELOAD into a window program, it times the program's start-up: after the first
// painted frame (the first buffer swap) it notes the wall-clock time, and after the third, when
// the window has settled, it writes "FIRST_FRAME_NS PEAK_RSS_KIB" to the file that
// STARTUP_PROBE_OUT names and ends the process.
#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int frames_to_settle = 3;

long long now_ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

long peak_rss_kib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::atol(line + 6);
    std::fclose(status);
    return kib;
}

}  // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window* window) {
    // Plain statics assigned here, not initialised: a guarded initialisation would pull the C++
    // runtime into every process that the probe is preloaded into.
    using Swap = void (*)(SDL_Window*);
    static Swap real_swap;
    static int frames;
    static long long first_frame_ns;
    if (!real_swap) real_swap = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    real_swap(window);
    if (++frames == 1) first_frame_ns = now_ns();
    if (frames < frames_to_settle) return;
    if (const char* out = std::getenv("STARTUP_PROBE_OUT")) {
        if (std::FILE* file = std::fopen(out, "w")) {
            std::fprintf(file, "%lld %ld\n", first_frame_ns, peak_rss_kib());
            std::fclose(file);
        }
    }
    _exit(0);
}
