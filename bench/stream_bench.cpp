// The time to carry a child's output through operations::stream into a reader of its events,
// against a plain reader of the same pipe that reads 4096 bytes at a time and does nothing else.
// Both start the same producer: cat printing one megabyte of package-manager output over and over
// from the page cache. bench/stream_ratio.sh pins them to one core and prints the ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <variant>

#include "bench/package_output.h"
#include "gui/operations/operation.h"
#include "gui/operations/runner.h"
#include "platform/process.h"
#include "platform/temp.h"

namespace {

constexpr int stream_megabytes = 200;
constexpr size_t megabyte = 1 << 20;

// cat naming one file of a mebibyte `stream_megabytes` times.
platform::Command producer() {
    static const char* tmp = std::getenv("TMPDIR");
    static const auto directory = platform::TempDir::create(tmp && *tmp ? tmp : "/tmp");
    static const std::string file = [] {
        const std::string path = directory->path() + "/output.txt";
        std::ofstream(path, std::ios::binary) << bench::package_manager_output(megabyte);
        return path;
    }();
    platform::Command command("/bin/cat");
    for (int k = 0; k < stream_megabytes; ++k) command.arg(file);
    return command;
}

void plain_reader(benchmark::State& state) {
    for (auto _ : state) {
        platform::Command command = producer();
        command.stdout_mode = platform::Stdio::Pipe;
        auto child = platform::spawn(command);
        if (!child) state.SkipWithError(child.error().c_str());
        char buffer[4096];
        size_t total = 0;
        for (ssize_t got; (got = ::read(child->stdout_pipe().get(), buffer, sizeof buffer)) != 0;)
            if (got > 0) total += static_cast<size_t>(got);
        (void)child->wait();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * stream_megabytes * megabyte);
}

void stream_operation(benchmark::State& state) {
    for (auto _ : state) {
        auto [sender, receiver] = platform::make_channel<operations::Event>();
        std::jthread consumer([&receiver](std::stop_token stop) {
            // Drains like a frame would, only more often.
            size_t total = 0;
            for (bool last = false; !last;) {
                last = stop.stop_requested();
                for (const operations::Event& event : receiver.try_recv_all())
                    total += std::get<operations::Output>(event).text.size();
                if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            benchmark::DoNotOptimize(total);
        });
        auto result = operations::stream(producer(), platform::WipingText(), sender);
        if (!result) state.SkipWithError(result.error().c_str());
    }
    state.SetBytesProcessed(state.iterations() * stream_megabytes * megabyte);
}

}  // namespace

BENCHMARK(plain_reader)
    ->Name("stream_pipe/plain_reader")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(stream_operation)
    ->Name("stream_pipe/operations_stream")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
