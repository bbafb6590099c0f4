// The output's trimming at character boundaries: appends (a piece repeated, so that a run crosses
// the limit) through Gui::append_output, checked after each one against everything appended.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz/fuzz_support.h"
#include "gui/gui.h"
#include "gui/theme.h"
#include "platform/utf8.h"

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The last `count` bytes of `text`.
std::string_view tail(std::string_view text, size_t count) {
    return text.substr(text.size() - count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // The window gets its output as lossy UTF-8 pieces; raw bytes try the cut on any text.
    const bool utf8_pieces = input.ConsumeBool();
    // One window and one set of buffers for the whole run: megabytes allocated afresh for every
    // input would spend the run in page faults.
    static gui::Gui gui(false, nullptr, std::string(gui::default_theme_id));
    static std::string appended, run;  // appended: the end of everything, as long as the output
    gui.output.clear();
    appended.clear();
    const std::uint64_t replacements = gui.output.replacements();
    const std::uint64_t dropped_before = gui.output.dropped_front();
    std::uint64_t appended_total = 0;
    for (int appends = 0; appends < 8 && input.remaining_bytes() > 0; ++appends) {
        std::string piece = input.ConsumeRandomLengthString(48);
        if (utf8_pieces) piece = platform::lossy_utf8(piece);
        if (piece.empty()) continue;
        const size_t length =
            piece.size() * input.ConsumeIntegralInRange<size_t>(1, 2'500'000 / piece.size());
        run = piece;
        while (run.size() * 2 <= length) run.append(run.data(), run.size());
        run.append(run.data(), length - run.size());

        const size_t before = gui.output.size();
        gui.append_output(run);
        appended += run;
        appended_total += run.size();
        if (appended.size() > 2 * gui::output_limit)
            appended.erase(0, appended.size() - gui::output_limit);

        const std::string_view output = gui.output.view();
        FUZZ_CHECK(output == tail(appended, output.size()));
        FUZZ_CHECK(gui.output.dropped_front() - dropped_before + output.size() == appended_total);
        FUZZ_CHECK(gui.output.replacements() == replacements);
        if (before + run.size() <= gui::output_limit) {
            FUZZ_CHECK(output.size() == before + run.size());
            continue;
        }
        // Cut back to the last output_keep bytes, moved forward only past continuation bytes.
        FUZZ_CHECK(output.size() <= gui::output_keep);
        const std::string_view naive = tail(appended, gui::output_keep);
        const size_t skipped = gui::output_keep - output.size();
        for (size_t i = 0; i < skipped; ++i) FUZZ_CHECK(is_continuation(naive[i]));
        FUZZ_CHECK(output.empty() || !is_continuation(output[0]));
    }
    return 0;
}
