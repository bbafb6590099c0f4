// WipingText also removes copies of its text that the code handling it left in dead stack frames
// below the caller, as a register spill by the dynamic linker or a signal frame would leave them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/wiping_text.h"
#include "tests/fixtures/memory_scan.h"

namespace {

using fixtures::MemoryHit;

// Copies the text into a frame 40 KB below the caller: deeper than the memory scan's own frames
// reach, so the copy survives until something clears it.
__attribute__((noinline)) void leave_copy_deep_on_stack(const platform::WipingText& text) {
    [[maybe_unused]] volatile char frame[40 << 10];
    const std::string_view view = text.view();
    for (size_t i = 0; i < view.size(); ++i) frame[i] = view[i];
}

bool on_this_stack(const MemoryHit& hit) {
    int here = 0;
    const auto stack = reinterpret_cast<uintptr_t>(&here);
    return hit.address < stack && stack - hit.address < (uintptr_t{1} << 20);
}

platform::WipingText secret_text(const fixtures::SecretText& secret) {
    platform::WipingText text;
    for (size_t i = 0; i < secret.size(); ++i) {
        const char c = secret.at(i);
        text.append(std::string_view(&c, 1));
    }
    return text;
}

TEST(WipingTextStack, ClearingAndDestructionRemoveCopiesBelowTheCaller) {
    const fixtures::SecretText secret(24);
    fixtures::MemoryScan scan(secret);
    std::optional<platform::WipingText> text(secret_text(secret));

    // Without a wipe the copy is found where it was left (the scan then clears it itself).
    leave_copy_deep_on_stack(*text);
    const auto left = scan.run();
    ASSERT_TRUE(std::ranges::any_of(left, on_this_stack)) << fixtures::describe(left);

    leave_copy_deep_on_stack(*text);
    text->clear();
    const auto after_clear = scan.run();
    EXPECT_TRUE(after_clear.empty()) << fixtures::describe(after_clear);

    *text = secret_text(secret);
    leave_copy_deep_on_stack(*text);
    text.reset();
    const auto after_destruction = scan.run();
    EXPECT_TRUE(after_destruction.empty()) << fixtures::describe(after_destruction);
}

}  // namespace
