// The output's trimming at character boundaries: runs of a piece repeated (so that a run crosses
// the limit), appended through Gui::append_output one at a time or several together, against the
// rule applied to a plain string after every run: above output_limit bytes, keep the last
// output_keep, moved forward past continuation bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "gui/gui.h"
#include "gui/views/theme.h"
#include "platform/utf8.h"

namespace {

void append_and_trim(std::string& text, std::string_view run) {
    text += run;
    if (text.size() <= gui::output_limit) return;
    size_t cut = text.size() - gui::output_keep;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    text.erase(0, cut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The window gets its output as lossy UTF-8 pieces; raw bytes try the cut on any text.
    const bool utf8_pieces = input.ConsumeBool();
    // One window and one set of buffers for the whole run: megabytes allocated afresh for every
    // input would spend the run in page faults.
    static gui::Gui gui(false, nullptr, std::string(gui::default_theme_id));
    static std::string expected;
    static std::vector<std::string> runs;
    gui.output.clear();
    expected.clear();
    const std::uint64_t replacements = gui.output.replacements();
    const std::uint64_t dropped_before = gui.output.dropped_front();
    std::uint64_t appended_total = 0;
    for (int batches = 0; batches < 6 && input.remaining_bytes() > 0; ++batches) {
        runs.resize(input.ConsumeIntegralInRange<size_t>(1, 4));
        std::vector<std::string_view> batch;
        for (std::string& run : runs) {
            std::string piece = input.ConsumeRandomLengthString(48);
            if (utf8_pieces) piece = platform::lossy_utf8(piece);
            run.clear();
            if (!piece.empty()) {
                const size_t length = piece.size() * input.ConsumeIntegralInRange<size_t>(
                                                         1, 2'500'000 / piece.size());
                run = piece;
                while (run.size() * 2 <= length) run.append(run.data(), run.size());
                run.append(run.data(), length - run.size());
            }
            append_and_trim(expected, run);
            appended_total += run.size();
            batch.push_back(run);
        }
        gui.append_output(batch);

        FUZZ_CHECK(gui.output.view() == expected);
        FUZZ_CHECK(gui.output.dropped_front() - dropped_before + expected.size() == appended_total);
        FUZZ_CHECK(gui.output.replacements() == replacements);
    }
    return 0;
}
