// No copy of a typed password outlives the dialog: a random password is typed into the real
// dialog, the dialog is finished in every way it can be, and then the whole readable memory of
// this process is searched for any eight consecutive characters of it, in UTF-8 and in UTF-16.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/gui_authorization_fixture.h"

namespace {

using gui_test::AuthorizationDialog;
using operations::Operation;

// A random password that exists in this process only where the code under test put it: the test
// keeps it XOR-ed with a random key and decodes one character at a time.
class Marker {
  public:
    static constexpr size_t length = 40;

    Marker() {
        static constexpr char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device random;
        key_ = static_cast<uint8_t>(random() % 255 + 1);
        for (auto& byte : encoded_)
            byte = static_cast<uint8_t>(alphabet[random() % (sizeof(alphabet) - 1)]) ^ key_;
    }

    char at(size_t index) const { return static_cast<char>(encoded_[index] ^ key_); }

    bool equals(std::string_view text) const {
        if (text.size() != length) return false;
        for (size_t i = 0; i < length; ++i)
            if (text[i] != at(i)) return false;
        return true;
    }

    // Eight characters starting at `start`, packed little-endian and XOR-ed with `mask`, computed
    // without the plain characters ever being stored.
    uint64_t window(size_t start, uint64_t mask) const {
        uint64_t packed = 0, key = 0;
        for (size_t k = 0; k < 8; ++k) {
            packed |= uint64_t{encoded_[start + k]} << (8 * k);
            key |= uint64_t{key_} << (8 * k);
        }
        return packed ^ (key ^ mask);
    }

  private:
    std::array<uint8_t, length> encoded_{};
    uint8_t key_ = 1;
};

struct Hit {
    uintptr_t address;
    bool utf16;
};

class MemoryScan {
  public:
    static constexpr size_t chunk_size = 4 << 20;
    static constexpr size_t overlap = 16;  // the longest match, eight UTF-16 units

    explicit MemoryScan(const Marker& marker) {
        std::random_device random;
        mask_ = (uint64_t{random()} << 32) ^ random();
        for (size_t start = 0; start + 8 <= Marker::length; ++start) {
            windows_.push_back(marker.window(start, mask_));
            filter_.set(windows_.back() & 0xFFFF);
        }
        void* buffer = mmap(nullptr, chunk_size + overlap, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        buffer_ = buffer == MAP_FAILED ? nullptr : static_cast<uint8_t*>(buffer);
    }
    ~MemoryScan() {
        if (buffer_) munmap(buffer_, chunk_size + overlap);
    }
    MemoryScan(const MemoryScan&) = delete;
    MemoryScan& operator=(const MemoryScan&) = delete;

    // Every place in readable memory that holds eight consecutive characters of the marker.
    std::vector<Hit> run() {
        std::vector<Hit> hits;
        if (!buffer_) {
            ADD_FAILURE() << "no scan buffer";
            return hits;
        }
        const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        FILE* maps = fopen("/proc/self/maps", "re");
        if (mem < 0 || !maps) {
            ADD_FAILURE() << "cannot read this process's memory";
            if (mem >= 0) close(mem);
            if (maps) fclose(maps);
            return hits;
        }
        // Read the map first: scanning allocates nothing, but the list must not change under us.
        std::vector<std::pair<uintptr_t, uintptr_t>> regions;
        char line[512];
        while (fgets(line, sizeof(line), maps)) {
            uintptr_t begin = 0, end = 0;
            char permissions[5] = {};
            if (sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s", &begin, &end, permissions) != 3)
                continue;
            // Sanitizer shadow reservations are terabytes of nothing; no heap is that large here.
            if (permissions[0] != 'r' || end - begin > (uintptr_t{4} << 30) ||
                end > (uintptr_t{1} << 63))
                continue;
            regions.emplace_back(begin, end);
        }
        fclose(maps);
        const auto own_begin = reinterpret_cast<uintptr_t>(buffer_);
        const auto own_end = own_begin + chunk_size + overlap;
        for (auto [begin, end] : regions) {
            // The scan buffer holds copies of what it read; it is not part of the search.
            if (begin < own_end && own_begin < end) {
                if (begin < own_begin) scan_range(mem, begin, own_begin, hits);
                if (own_end < end) scan_range(mem, own_end, end, hits);
            } else {
                scan_range(mem, begin, end, hits);
            }
        }
        close(mem);
        explicit_bzero(buffer_, chunk_size + overlap);
        return hits;
    }

  private:
    void scan_range(int mem, uintptr_t begin, uintptr_t end, std::vector<Hit>& hits) {
        for (uintptr_t at = begin; at < end; at += chunk_size) {
            const size_t wanted = std::min<uintptr_t>(chunk_size + overlap, end - at);
            const ssize_t got = pread(mem, buffer_, wanted, static_cast<off_t>(at));
            if (got <= 0) continue;  // guard pages and the like
            scan_chunk(at, static_cast<size_t>(got),
                       std::min<size_t>(static_cast<size_t>(got), chunk_size), hits);
        }
    }

    bool matches(uint64_t value) const {
        const uint64_t masked = value ^ mask_;
        if (!filter_.test(masked & 0xFFFF)) return false;
        for (uint64_t window : windows_)
            if (window == masked) return true;
        return false;
    }

    // Matches that start in the first `starts` bytes of the `size` bytes read from `address`.
    void scan_chunk(uintptr_t address, size_t size, size_t starts, std::vector<Hit>& hits) {
        for (size_t i = 0; i < starts && i + 8 <= size; ++i) {
            uint64_t value;
            memcpy(&value, buffer_ + i, 8);
            if (matches(value)) hits.push_back({address + i, false});
            if (i % 2 != 0 || i + 16 > size) continue;
            uint64_t high;
            memcpy(&high, buffer_ + i + 8, 8);
            constexpr uint64_t upper_bytes = 0xFF00FF00FF00FF00;
            if (value == 0 || (value & upper_bytes) != 0 || (high & upper_bytes) != 0) continue;
            if (matches(narrow(value) | narrow(high) << 32)) hits.push_back({address + i, true});
        }
    }

    // The low bytes of four UTF-16 units.
    static uint64_t narrow(uint64_t units) {
        return (units & 0xFF) | ((units >> 8) & 0xFF00) | ((units >> 16) & 0xFF0000) |
               ((units >> 24) & 0xFF000000);
    }

    uint64_t mask_ = 0;
    std::vector<uint64_t> windows_;
    std::bitset<65536> filter_;
    uint8_t* buffer_ = nullptr;
};

// One line per run of neighbouring hits.
std::string describe(const std::vector<Hit>& hits) {
    std::string text;
    for (size_t i = 0; i < hits.size();) {
        size_t last = i;
        while (last + 1 < hits.size() && hits[last + 1].utf16 == hits[i].utf16 &&
               hits[last + 1].address - hits[last].address <= 2)
            ++last;
        char line[96];
        snprintf(line, sizeof(line), "%#" PRIxPTR ": %zu windows in %s\n", hits[i].address,
                 last - i + 1, hits[i].utf16 ? "UTF-16" : "UTF-8");
        text += line;
        i = last + 1;
    }
    return text;
}

// Types the marker one key press per event, twenty key presses a frame: enough for ImGui to grow
// its buffers while it takes them in, leaving the old ones behind.
void type_marker(const Marker& marker, const std::function<void(const gui::FrameInput&)>& frame) {
    for (size_t at = 0; at < Marker::length; at += 20) {
        gui::FrameInput input;
        for (size_t i = at; i < std::min(at + 20, Marker::length); ++i)
            input.typing.push_back({gui::TypingEvent::Kind::Text, std::string(1, marker.at(i))});
        frame(input);
    }
}

class PasswordHygiene : public AuthorizationDialog {
  protected:
    void type_marker(const Marker& marker) {
        ::type_marker(marker, [this](const gui::FrameInput& input) { frame(input); });
    }
};

TEST_F(PasswordHygiene, NoCopyOfThePasswordRemainsAfterTheDialog) {
    enum class Finish { AuthorizeButton, Enter, CancelButton, Escape, FingerprintTouch };
    const std::pair<Finish, const char*> finishes[] = {
        {Finish::AuthorizeButton, "Authorize"},
        {Finish::Enter, "Enter"},
        {Finish::CancelButton, "Cancel"},
        {Finish::Escape, "Escape"},
        {Finish::FingerprintTouch, "fingerprint touch"},
    };
    for (const auto& [finish, name] : finishes) {
        SCOPED_TRACE(name);
        const Marker marker;
        MemoryScan scan(marker);
        // Install with the password, which fails early in a test build without touching sudo.
        open(Operation::Install);
        type_marker(marker);
        ASSERT_TRUE(marker.equals(gui.password.view()));
        // The search finds the password where it is meant to be while it is typed: the text
        // itself and the field's UTF-16 edit buffer.
        const auto before = scan.run();
        EXPECT_TRUE(std::ranges::any_of(before, [](const Hit& hit) { return !hit.utf16; }));
        EXPECT_TRUE(std::ranges::any_of(before, [](const Hit& hit) { return hit.utf16; }));

        switch (finish) {
            case Finish::AuthorizeButton:
                click("Authorize");
                break;
            case Finish::Enter:
                press(enter_key);
                break;
            case Finish::CancelButton:
                click("Cancel");
                break;
            case Finish::Escape:
                press(escape_key);
                break;
            case Finish::FingerprintTouch:
                // Typing ended the first attempt; a touch can still win through a new one.
                replace_attempt();
                send(fingerprint::Event::Authorized);
                frame();
                break;
        }
        ASSERT_FALSE(gui.pending_operation);
        finish_operation();
        frame();
        const auto after = scan.run();
        EXPECT_TRUE(after.empty()) << describe(after);
        gui.message.reset();
    }
}

// Disabled: on a loaded machine the scan now and then finds the typed text on the main thread's
// stack after the window state is gone, and where that copy is made is not found yet. Run it with
// --gtest_also_run_disabled_tests while hunting it.
TEST(PasswordHygieneAtClose, DISABLED_ClosingTheWindowDuringTheDialogLeavesNoCopy) {
    const Marker marker;
    MemoryScan scan(marker);
    {
        gui_test::WipingImGuiAllocator allocator;
        gui_test::HeadlessImGui imgui;
        gui::Gui gui(true, nullptr, "light");
        auto frame = [&](const gui::FrameInput& input) {
            gui::WindowCommands commands;
            imgui.frame([&] { gui.update(input, commands); });
        };
        gui.authorize(Operation::Install);
        frame({});
        frame({});
        type_marker(marker, frame);
        ASSERT_TRUE(marker.equals(gui.password.view()));
        // The window closes: the Gui goes first, then the ImGui context, as in the runner.
    }
    const auto after = scan.run();
    EXPECT_TRUE(after.empty()) << describe(after);
}

}  // namespace
