// The window's side of a flood, headless: the CPU time of a frame that takes in a mebibyte of
// output in 4096-byte pieces (cuts of the output included), against the same frame with nothing
// new; and the memory of a window that stops drawing for 8 s while 1 GiB of output streams in, at
// its peak and once the operation has finished (run it on its own: the peak is the process's).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "bench/package_output.h"
#include "gui/gui.h"
#include "gui/operations/operation.h"
#include "gui/operations/runner.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/headless_imgui.h"

namespace {

constexpr size_t mebibyte = 1 << 20;
constexpr size_t piece_size = 4096;

const std::string& flood_text() {
    static const std::string text = bench::package_manager_output(mebibyte);
    return text;
}

struct Window {
    Window() : gui(false, nullptr, "dark") {
        auto [sender, receiver] = platform::make_channel<operations::Event>();
        gui.operation_events = std::move(receiver);
        gui.busy = true;
        events.emplace(std::move(sender));
    }
    void frame() {
        imgui.frame([this] {
            gui::WindowCommands commands;
            gui.update(gui::FrameInput{}, commands);
        });
    }
    // A mebibyte of output as the readers send it.
    void flood() {
        const std::string_view text = flood_text();
        for (size_t at = 0; at + piece_size <= text.size(); at += piece_size)
            events->send(operations::Output{std::string(text.substr(at, piece_size))});
    }

    gui_test::HeadlessImGui imgui{"dark"};
    gui::Gui gui;
    std::optional<operations::EventSender> events;
};

void flood_frame(benchmark::State& state) {
    Window window;
    for (int k = 0; k < 3; ++k) window.flood();
    window.frame();
    for (auto _ : state) {
        state.PauseTiming();
        window.flood();  // the readers' work, not the frame's
        state.ResumeTiming();
        window.frame();
    }
}

void quiet_frame(benchmark::State& state) {
    Window window;
    for (int k = 0; k < 3; ++k) window.flood();
    window.frame();
    window.frame();
    for (auto _ : state) window.frame();
}

// A field of /proc/self/status in kB, as megabytes.
double status_megabytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field)) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0.0;
}

void stalled_flood_memory(benchmark::State& state) {
    const char* tmp = std::getenv("TMPDIR");
    auto directory = platform::TempDir::create(tmp && *tmp ? tmp : "/tmp");
    const std::string file = directory->path() + "/output.txt";
    std::ofstream(file, std::ios::binary) << flood_text();
    for (auto _ : state) {
        Window window;
        window.frame();
        platform::Command producer("/bin/cat");
        for (int k = 0; k < 1024; ++k) producer.arg(file);
        std::atomic<bool> streamed = false;
        std::thread worker([&producer, &streamed, events = *window.events] {
            auto result = operations::stream(std::move(producer), platform::WipingText(), events);
            streamed = true;
            events.send(operations::Finished{operations::Operation::Update,
                                             result ? std::string() : result.error()});
        });
        window.events.reset();
        // The display does not draw for 8 s, and on a slow or busy machine until the whole flood
        // has been read, which is the case this measures: all of it queued for the window.
        const auto stalled_until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (!streamed || std::chrono::steady_clock::now() < stalled_until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (window.gui.busy) {
            window.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        worker.join();
        window.frame();
        state.counters["peak_MB"] = status_megabytes("VmHWM:");
        state.counters["after_finish_MB"] = status_megabytes("VmRSS:");
        state.counters["output_MB"] = static_cast<double>(window.gui.output.size()) / 1e6;
    }
}

}  // namespace

BENCHMARK(flood_frame)
    ->Name("stream_window/frame_taking_1MiB_of_output")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(quiet_frame)
    ->Name("stream_window/frame_without_new_output")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(stalled_flood_memory)
    ->Name("stream_window/stalled_8s_during_1GiB")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
