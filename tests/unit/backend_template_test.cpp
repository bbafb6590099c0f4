/*
 * Pins the update script template to one exact text: its size, its character set, a hash over its
 * bytes and the lines that decide what runs with privilege. The tests share only text() and keep
 * no state, so their order does not matter. A changed byte shows up in the hash, while the other
 * checks tell what kind of change it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "backend/update_script.h"

namespace {

std::string_view text() { return backend::update_script_template; }

TEST(UpdateScriptTemplate, Is1441BytesOf63Lines) {
    EXPECT_EQ(text().size(), 1441u);
    size_t lines = 0;
    for (char c : text()) lines += c == '\n';
    EXPECT_EQ(lines, 63u);
    EXPECT_TRUE(text().ends_with("echo \"Update complete.\"\n"));
    EXPECT_TRUE(text().starts_with("#!/bin/bash\n\nset -e\n\n"));
}

TEST(UpdateScriptTemplate, IsPlainAsciiWithoutTabsOrTrailingSpaces) {
    for (char c : text()) {
        // Where char is signed, a byte such as 0xE2 would be -30; the cast makes it 226, which
        // fails the upper bound and prints as that number.
        auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F)) << int(byte);
    }
    EXPECT_EQ(text().find('\t'), std::string_view::npos);
    EXPECT_EQ(text().find(" \n"), std::string_view::npos);
    EXPECT_EQ(text().find("\r"), std::string_view::npos);
    EXPECT_EQ(text().find("\n\n\n"), std::string_view::npos);
}

// FNV-1a over the text: pins every byte, not just the length.
TEST(UpdateScriptTemplate, MatchesTheSpecifiedTextByteForByte) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : text()) {
        // FNV-1a mixes the byte in before multiplying; the unsigned product wraps modulo 2^64.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    EXPECT_EQ(hash, 0x9165180a443856cbull);
}

TEST(UpdateScriptTemplate, HoldsTheKeyLines) {
    // Entries span line breaks, so a match also fixes neighbours: "apt update" must be followed
    // directly by "apt upgrade -y".
    for (std::string_view line : {
             "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\nexport PATH\n",
             "privileged_commands=\"set -e\n\"\nneeds_privilege=false\n",
             "    privileged_commands+='echo \"Updating pacman packages...\"\npacman -Syu "
             "--noconfirm\n'\n",
             "    privileged_commands+='echo \"Updating apt packages...\"\napt update\napt upgrade "
             "-y\n'\n",
             "    privileged_commands+='echo \"Updating dnf packages...\"\ndnf upgrade -y\n'\n",
             "    privileged_commands+='echo \"Updating Snap packages...\"\nsnap refresh\n'\n",
             "if [[ \"${1:-}\" == \"--privileged-only\" ]]; then\n",
             "    \"$BASH\" -c \"$privileged_commands\"\n    exit\n",
             "if \"$needs_privilege\" && [[ \"${1:-}\" != \"--user-only\" ]]; then\n",
             "    \"$sudo_path\" -k -S -p \"\" -- \"$bash_path\" -c \"$privileged_commands\"\n",
             "if flatpak_path=$(command -v flatpak 2>/dev/null); then\n",
             "    \"$flatpak_path\" update -y\n",
         })
        EXPECT_NE(text().find(line), std::string_view::npos) << line;
}

}  // namespace
