// The CPU time of one frame of the installed-mode main view with 1 MB of output, against the same
// frame drawing the output with plain ImGui::TextWrapped in the same scroll area; the cost of
// appending a piece to a long output; and the accessibility publisher's share of such a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/package_output.h"
#include "gui/gui.h"
#include "gui/text/output_layout.h"
#include "gui/window/accessibility_publisher.h"
#include "tests/fixtures/headless_imgui.h"

namespace {

constexpr size_t megabyte = 1'000'000;
constexpr size_t piece_size = 4096;

const std::string& output_text() {
    static const std::string text = bench::package_manager_output(megabyte);
    return text;
}

struct MainView {
    MainView() : gui(false, nullptr, "dark") {}

    void frame() {
        imgui.frame([this] {
            gui::WindowCommands commands;
            gui.update(gui::FrameInput{}, commands);
            extra();
        });
    }

    gui_test::HeadlessImGui imgui{"dark"};
    gui::Gui gui;
    std::function<void()> extra = [] {};
};

void main_view_frame(benchmark::State& state) {
    MainView view;
    view.gui.output.append(output_text());
    view.frame();  // lays out the output once
    view.frame();
    for (auto _ : state) view.frame();
}

// Pieces of the output that end at a line feed, each at most `limit` bytes.
std::vector<std::string_view> line_aligned_chunks(std::string_view text, size_t limit) {
    std::vector<std::string_view> chunks;
    while (!text.empty()) {
        size_t end = text.size();
        if (end > limit) {
            const size_t feed = text.rfind('\n', limit - 1);
            end = feed == std::string_view::npos ? limit : feed + 1;
        }
        chunks.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return chunks;
}

// The same frame without our view: the output drawn with ImGui::TextWrapped in a scroll area of
// the output area's size and place, kept at its end. One TextWrapped call cannot take the whole
// megabyte: ImGui reserves four vertices a character for a wrapped text in one go, beyond what its
// 16-bit indices reach, and asserts. So the text goes in line-aligned chunks of 8 KB, one
// TextWrapped each, without spacing between them; the lines wrap exactly as in one call.
void text_wrapped_frame(benchmark::State& state) {
    MainView measured;
    measured.gui.output.append(output_text());
    measured.frame();
    ImGuiWindow* area = nullptr;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(window->Name).find(gui::output_area_id) != std::string_view::npos)
            area = window;
    const ImVec2 position = area->Pos, size = area->Size;
    const std::vector<std::string_view> chunks = line_aligned_chunks(output_text(), 8192);

    MainView view;
    view.extra = [&] {
        ImGui::SetNextWindowPos(position);
        ImGui::SetNextWindowSize(size);
        ImGui::Begin("##reference", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImGui::BeginChild("##reference-area", size);
        ImGui::PushFont(gui::font(gui::TextStyle::Monospace));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
        for (std::string_view chunk : chunks) {
            // What ImGui::TextWrapped does, without its formatting buffer's size limit.
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(chunk.data(), chunk.data() + chunk.size());
            ImGui::PopTextWrapPos();
        }
        ImGui::PopStyleVar();
        ImGui::PopFont();
        ImGui::SetScrollY(ImGui::GetScrollMaxY());
        ImGui::EndChild();
        ImGui::End();
    };
    view.frame();
    view.frame();
    for (auto _ : state) view.frame();
}

// Appending one piece to an output of `state.range(0)` bytes and bringing the layout up to date;
// every so often the output goes back to its starting size (not timed).
void append_piece(benchmark::State& state) {
    gui_test::HeadlessImGui imgui;
    gui::TextMetrics metrics{gui::font(gui::TextStyle::Monospace), 1.0f};
    const std::string& source = output_text();
    const size_t base = static_cast<size_t>(state.range(0));
    const size_t piece = static_cast<size_t>(state.range(1));
    gui::OutputText text;
    gui::OutputLayout layout;
    size_t from = 0;
    int appended = 0;
    for (auto _ : state) {
        if (appended++ % 64 == 0) {
            state.PauseTiming();
            text = std::string_view(source).substr(0, base);
            layout.update(text, metrics, 560.0f);
            from = base;
            state.ResumeTiming();
        }
        text.append(std::string_view(source).substr(from % (megabyte - piece), piece));
        from += piece;
        benchmark::DoNotOptimize(layout.update(text, metrics, 560.0f));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(piece));
}

// Appends the piece of the output text that starts at `from` (wrapping around) and moves on.
void append_next_piece(MainView& view, size_t& from) {
    view.gui.append_output(
        std::string_view(output_text()).substr(from % (megabyte - piece_size), piece_size));
    from += piece_size;
}

// Output streaming into the window: one 4096-byte piece a frame on top of 1 MB, trims included.
void main_view_frame_while_streaming(benchmark::State& state) {
    MainView view;
    view.gui.output.append(output_text());
    view.frame();
    size_t from = 0;
    for (auto _ : state) {
        append_next_piece(view, from);
        view.frame();
    }
}

// Queues updates as the accessibility module does, for its thread to take.
class QueueingBridge : public gui::accessibility::Bridge {
  public:
    void publish(gui::accessibility::Update update) override {
        if (queue_.size() == 64) queue_.clear();  // what the accessibility thread would take
        queue_.push_back(std::move(update));
    }
    std::vector<gui::accessibility::Request> take_requests() override { return {}; }

  private:
    std::vector<gui::accessibility::Update> queue_;
};

// The accessibility publisher's work in a frame of the streaming main view (1 MB of output, one
// 4096-byte piece arriving): comparing the frame's controls with those published and handing over
// the differences and the piece. Timed alone, inside the frame.
void accessibility_publish_while_streaming(benchmark::State& state) {
    gui::AccessibilityPublisher publisher(new QueueingBridge);
    MainView view;
    view.gui.output.append(output_text());
    std::chrono::steady_clock::duration spent{};
    view.extra = [&] {
        const auto start = std::chrono::steady_clock::now();
        publisher.publish({.title = "Solvane", .output = &view.gui.output});
        spent = std::chrono::steady_clock::now() - start;
    };
    view.frame();
    size_t from = 0;
    for (auto _ : state) {
        append_next_piece(view, from);
        view.frame();
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
}

// Keeps each benchmark's CPU time per iteration for the comparison printed at the end.
class Reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) {
                cpu_ns[run.benchmark_name()] = run.GetAdjustedCPUTime();
                real_ns[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> cpu_ns;
    std::map<std::string, double> real_ns;  // the time measured, for manually timed ones
};

}  // namespace

BENCHMARK(main_view_frame)->Name("main_view_frame/1MB");
BENCHMARK(text_wrapped_frame)->Name("text_wrapped_reference_frame/1MB");
BENCHMARK(append_piece)
    ->ArgsProduct({{64'000, 1'000'000}, {4096, 16384}})
    ->ArgNames({"output", "piece"});
BENCHMARK(main_view_frame_while_streaming)->Name("main_view_frame_while_streaming/1MB+4096");
BENCHMARK(accessibility_publish_while_streaming)
    ->Name("accessibility_publish_while_streaming/1MB+4096")
    ->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.cpu_ns.find("main_view_frame/1MB");
    const auto reference = reporter.cpu_ns.find("text_wrapped_reference_frame/1MB");
    if (ours != reporter.cpu_ns.end() && reference != reporter.cpu_ns.end()) {
        std::printf("\nmain view frame with 1 MB of output: %.1f us CPU (target < 1000 us)\n",
                    ours->second / 1e3);
        std::printf("same frame with ImGui::TextWrapped:  %.1f us CPU\n", reference->second / 1e3);
        std::printf("ratio: %.0f times cheaper (target >= 10)\n", reference->second / ours->second);
    }
    const auto publish =
        reporter.real_ns.find("accessibility_publish_while_streaming/1MB+4096/manual_time");
    if (publish != reporter.real_ns.end())
        std::printf(
            "accessibility publish, a frame of 1 MB streaming output: %.1f us "
            "(target <= 50 us)\n",
            publish->second / 1e3);
    benchmark::Shutdown();
    return 0;
}
