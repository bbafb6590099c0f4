// Loaded with LD_PRELOAD into a window program, it notes every painted frame (buffer swap): the
// wall-clock time of the swap, how long the frame took (from the previous swap, or from the end of
// a wait for events when the program waited in between), and the CPU time that the drawing thread
// spent since the previous swap. When the program ends, it writes one line
// "WALL_NS FRAME_NS CPU_NS" per frame to the file that FRAME_PROBE_OUT names.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

struct Frame {
    long long wall_ns;
    long long frame_ns;
    long long cpu_ns;
};

// A frame is 24 bytes; untouched pages of the array cost no memory.
constexpr int most_frames = 1 << 20;
Frame frames[most_frames];
int frame_count;
long long previous_cpu_ns;
long long frame_start_ns;

long long clock_ns(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

__attribute__((destructor)) void write_frames() {
    const char* out = std::getenv("FRAME_PROBE_OUT");
    if (!out) return;
    std::FILE* file = std::fopen(out, "w");
    if (!file) return;
    for (int i = 0; i < frame_count; ++i)
        std::fprintf(file, "%lld %lld %lld\n", frames[i].wall_ns, frames[i].frame_ns,
                     frames[i].cpu_ns);
    std::fclose(file);
}

template <class Function>
Function next(Function& cached, const char* name) {
    if (!cached) cached = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    return cached;
}

}  // namespace

// Assigned, not initialised, function pointers: a guarded initialisation would pull the C++
// runtime into every process that the probe is preloaded into.

extern "C" int SDL_WaitEventTimeout(SDL_Event* event, int timeout) {
    using Wait = int (*)(SDL_Event*, int);
    static Wait real_wait;
    const int result = next(real_wait, "SDL_WaitEventTimeout")(event, timeout);
    frame_start_ns = clock_ns(CLOCK_REALTIME);
    return result;
}

extern "C" int SDL_WaitEvent(SDL_Event* event) {
    using Wait = int (*)(SDL_Event*);
    static Wait real_wait;
    const int result = next(real_wait, "SDL_WaitEvent")(event);
    frame_start_ns = clock_ns(CLOCK_REALTIME);
    return result;
}

extern "C" void SDL_GL_SwapWindow(SDL_Window* window) {
    using Swap = void (*)(SDL_Window*);
    static Swap real_swap;
    next(real_swap, "SDL_GL_SwapWindow")(window);
    const long long cpu_ns = clock_ns(CLOCK_THREAD_CPUTIME_ID);
    const long long now_ns = clock_ns(CLOCK_REALTIME);
    if (frame_count < most_frames && frame_start_ns != 0)
        frames[frame_count++] = {now_ns, now_ns - frame_start_ns, cpu_ns - previous_cpu_ns};
    previous_cpu_ns = cpu_ns;
    frame_start_ns = now_ns;
}
