// WipingText: the buffer that holds the password keeps its content right through every edit and
// leaves zeros behind in the storage it keeps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "platform/wiping_text.h"

namespace {

// Every byte of the storage from `from` to the end of the capacity (with the terminator) is zero.
::testing::AssertionResult zero_from(platform::WipingText& text, size_t from) {
    const char* data = text.data();
    for (size_t i = from; i <= text.capacity(); ++i) {
        if (data[i] != '\0')
            return ::testing::AssertionFailure() << "byte " << i << " is " << int(data[i]);
    }
    return ::testing::AssertionSuccess();
}

TEST(WipingText, StartsEmpty) {
    platform::WipingText text;
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.size(), 0u);
    EXPECT_EQ(text.view(), "");
    EXPECT_EQ(text.capacity(), 0u);
    ASSERT_NE(text.data(), nullptr);  // storage on demand, for in-place editing
    EXPECT_GE(text.capacity(), 1u);
    EXPECT_TRUE(zero_from(text, 0));
}

TEST(WipingText, AppendKeepsContentAndTerminator) {
    platform::WipingText text("pass");
    text.append("word");
    text.append("");
    EXPECT_EQ(text.view(), "password");
    EXPECT_EQ(text.size(), 8u);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.data()[8], '\0');
    EXPECT_STREQ(text.data(), "password");
}

TEST(WipingText, HoldsAnyBytes) {
    std::string bytes("a\0b\xff\xc3\xa9", 6);
    platform::WipingText text(bytes);
    EXPECT_EQ(text.view(), bytes);
}

TEST(WipingText, GrowingMovesTheContent) {
    platform::WipingText text("secret");
    const char* before = text.data();
    size_t capacity = text.capacity();
    text.reserve(capacity + 100);
    EXPECT_GE(text.capacity(), capacity + 100);
    EXPECT_NE(text.data(), before);
    EXPECT_EQ(text.view(), "secret");
    EXPECT_TRUE(zero_from(text, 6));
}

TEST(WipingText, ReserveNeverShrinks) {
    platform::WipingText text("secret");
    text.reserve(200);
    const char* storage = text.data();
    size_t capacity = text.capacity();
    text.reserve(3);
    EXPECT_EQ(text.capacity(), capacity);
    EXPECT_EQ(text.data(), storage);
    EXPECT_EQ(text.view(), "secret");
}

TEST(WipingText, ManyAppendsKeepEverything) {
    platform::WipingText text;
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        std::string piece = std::to_string(i) + ",";
        text.append(piece);
        expected += piece;
    }
    EXPECT_EQ(text.view(), expected);
    EXPECT_TRUE(zero_from(text, expected.size()));
}

TEST(WipingText, AppendingItsOwnContentWhileGrowing) {
    platform::WipingText text("abcdefgh");
    while (text.capacity() > text.size() * 2) text.append("x");
    std::string expected(text.view());
    text.append(text.view());
    EXPECT_EQ(text.view(), expected + expected);
}

TEST(WipingText, SetSizeAfterAnInPlaceEdit) {
    platform::WipingText text;
    text.reserve(32);
    std::memcpy(text.data(), "typed here", 10);
    text.set_size(10);
    EXPECT_EQ(text.view(), "typed here");
    EXPECT_TRUE(zero_from(text, 10));

    text.set_size(5);  // shortened in place: the rest is wiped
    EXPECT_EQ(text.view(), "typed");
    EXPECT_TRUE(zero_from(text, 5));

    text.set_size(text.capacity() + 50);  // never past the storage
    EXPECT_EQ(text.size(), text.capacity());
}

TEST(WipingText, ClearWipesTheWholeCapacityAndKeepsIt) {
    platform::WipingText text("hunter2hunter2");
    size_t capacity = text.capacity();
    text.clear();
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.view(), "");
    EXPECT_EQ(text.capacity(), capacity);
    EXPECT_TRUE(zero_from(text, 0));
    text.append("again");
    EXPECT_EQ(text.view(), "again");
}

TEST(WipingText, MoveLeavesTheSourceEmpty) {
    platform::WipingText source("secret");
    platform::WipingText target(std::move(source));
    EXPECT_EQ(target.view(), "secret");
    EXPECT_TRUE(
        source.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
    EXPECT_EQ(source.capacity(), 0u);

    platform::WipingText other("old");
    other = std::move(target);
    EXPECT_EQ(other.view(), "secret");
    EXPECT_TRUE(target.empty());  // NOLINT(bugprone-use-after-move)
    source.append("reused");
    EXPECT_EQ(source.view(), "reused");
}

// How much of this process's memory is locked, in kB.
long locked_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmLck:")) return std::stol(line.substr(6));
    return -1;
}

// The VmFlags of the mapping that holds `address` ("rd wr mr mw me lo ac dd" and so on).
std::string mapping_flags(const void* address) {
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= wanted && wanted < end;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line.substr(8) + " ";
        }
    }
    return "";
}

TEST(WipingText, KeepsItsTextOnLockedPagesOfItsOwnThatCoreDumpsLeaveOut) {
    const long page = sysconf(_SC_PAGESIZE);
    const long locked_before = locked_kb();
    {
        platform::WipingText text("secret");
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(text.data()) % page, 0u);
        EXPECT_EQ((text.capacity() + 1) % page, 0u);
        EXPECT_NE(mapping_flags(text.data()).find(" lo "), std::string::npos)
            << mapping_flags(text.data());
        EXPECT_NE(mapping_flags(text.data()).find(" dd "), std::string::npos)
            << mapping_flags(text.data());
        // Exactly its own pages are locked: no neighbour shares them.
        EXPECT_EQ(locked_kb() - locked_before, page / 1024);

        // Growing moves the text to new locked pages and gives the old ones back.
        text.reserve(2 * text.capacity() + 1);
        EXPECT_EQ(locked_kb() - locked_before, static_cast<long>(text.capacity() + 1) / 1024);
        EXPECT_NE(mapping_flags(text.data()).find(" lo "), std::string::npos);
        EXPECT_NE(mapping_flags(text.data()).find(" dd "), std::string::npos);
        EXPECT_EQ(text.view(), "secret");
    }
    EXPECT_EQ(locked_kb(), locked_before);
}

}  // namespace
