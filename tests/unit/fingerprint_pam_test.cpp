// The PAM test of the fingerprint attempt, over fixture directories and generated files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>

#include "gui/fingerprint/fingerprint.h"
#include "platform/temp.h"
#include "tests/fixtures/paths.h"

namespace {

std::string fixture(const std::string& name) {
    return fixtures::source_dir() + "/tests/fixtures/fprint_pam/" + name;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.flush()) << path;
}

struct Case {
    const char* directory;
    bool supported;
    std::set<std::string> visited;  // the files read, in any order
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.directory; }

class PamFixture : public testing::TestWithParam<Case> {};

TEST_P(PamFixture, DecidesFromTheAuthStack) {
    const Case& c = GetParam();
    std::set<std::string> visited;
    EXPECT_EQ(fingerprint::pam_supports_fingerprint(fixture(c.directory), "sudo", visited),
              c.supported);
    EXPECT_EQ(visited, c.visited);
}

INSTANTIATE_TEST_SUITE_P(
    Directories, PamFixture,
    testing::Values(
        // A plain "auth" line with a plain control word.
        Case{"plain_auth", true, {"sudo"}},
        // "-auth", a bracketed control of two words and the module as a full path.
        Case{"dash_bracket_full_path", true, {"sudo"}},
        // "@include" of a Debian-style common-auth; the search stops at the first hit.
        Case{"at_include", true, {"sudo", "common-auth"}},
        Case{"auth_include", true, {"sudo", "system-auth"}},
        Case{"auth_substack", true, {"sudo", "system-login", "system-auth"}},
        // The module under account, session and password, and includes of those types: ignored.
        Case{"other_type", false, {"sudo"}},
        // Commented out, whole line or after the control; a commented "@include" is not followed.
        Case{"commented", false, {"sudo"}},
        // pam_fprintd_extra.so and other longer names; the module word is the one after the
        // control.
        Case{"longer_name", false, {"sudo"}},
        // Files that include each other: each is read once, then the search ends.
        Case{"include_loop", false, {"sudo", "loop-a", "loop-b"}},
        // Includes naming a missing file or nothing at all.
        Case{"missing_include", false, {"sudo", "does-not-exist"}}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.directory); });

TEST(PamSupportsFingerprint, MissingServiceFileIsFalseAndStillCounted) {
    std::set<std::string> visited;
    EXPECT_FALSE(
        fingerprint::pam_supports_fingerprint(fixture("plain_auth"), "no-such-service", visited));
    EXPECT_EQ(visited, std::set<std::string>{"no-such-service"});
    EXPECT_FALSE(
        fingerprint::pam_supports_fingerprint(fixture("no-such-directory"), "sudo", visited));
}

TEST(PamSupportsFingerprint, AFileAlreadyVisitedIsNotReadAgain) {
    std::set<std::string> visited{"sudo"};
    EXPECT_FALSE(fingerprint::pam_supports_fingerprint(fixture("plain_auth"), "sudo", visited));
    EXPECT_EQ(visited.size(), 1u);
}

class PamFiles : public testing::Test {
  protected:
    void SetUp() override {
        auto made = platform::TempDir::create("/tmp");
        ASSERT_TRUE(made) << made.error();
        dir_.emplace(std::move(*made));
    }
    const std::string& dir() const { return dir_->path(); }
    bool check(const std::string& sudo_text) {
        write_file(dir() + "/sudo", sudo_text);
        std::set<std::string> visited;
        return fingerprint::pam_supports_fingerprint(dir(), "sudo", visited);
    }
    std::optional<platform::TempDir> dir_;
};

TEST_F(PamFiles, SingleLineVariants) {
    struct Line {
        const char* text;
        bool supported;
    } lines[] = {
        {"auth sufficient pam_fprintd.so", true},
        {"auth sufficient pam_fprintd.so\n", true},
        {"auth sufficient pam_fprintd.so\r\n", true},
        {"   \tauth\t\tsufficient   pam_fprintd.so   max-tries=3  ", true},
        {"--auth sufficient pam_fprintd.so", true},
        {"-auth [success=done] pam_fprintd.so", true},  // one-word bracketed control
        {"auth [success=2 new_authtok_reqd=ok default=ignore] pam_fprintd.so", true},
        {"auth required ./pam_fprintd.so", true},
        {"auth required /lib/security//pam_fprintd.so", true},
        {"auth required /lib/security/pam_fprintd.so/", true},  // trailing "/" is not a component
        {"auth\xC2\xA0required\xE2\x80\x83pam_fprintd.so", true},  // Unicode white space separates
        {"Auth sufficient pam_fprintd.so", false},
        {"AUTH sufficient pam_fprintd.so", false},
        {"auth-x sufficient pam_fprintd.so", false},
        {"auth pam_fprintd.so", false},  // taken as the control
        {"auth sufficient", false},
        {"auth", false},
        {"auth [success=done default=ignore pam_fprintd.so", false},  // bracket never closed
        {"auth sufficient pam_fprintd.so.1", false},
        {"auth sufficient pam_fprintd_extra.so", false},
        {"auth sufficient /lib/pam_fprintd.so/..", false},
        {"auth sufficient pam_fprintd.so#comment", true},
        {"auth sufficient pam_fprint#d.so", false},
        {"# auth sufficient pam_fprintd.so", false},
        {"account sufficient pam_fprintd.so", false},
        {"-session optional pam_fprintd.so", false},
        {"", false},
        {"\n\n\n", false},
    };
    for (const auto& line : lines)
        EXPECT_EQ(check(line.text), line.supported) << '"' << line.text << '"';
}

TEST_F(PamFiles, TheModuleMayComeAfterOtherLines) {
    EXPECT_TRUE(
        check("#%PAM-1.0\nauth required pam_env.so\nauth [success=1 default=ignore] pam_unix.so\n"
              "auth requisite pam_deny.so\nauth optional pam_fprintd.so\n"));
}

TEST_F(PamFiles, InvalidUtf8MakesTheFileUnreadable) {
    EXPECT_FALSE(check("auth sufficient pam_fprintd.so\n# caf\xE9\n"));
    EXPECT_TRUE(check("auth sufficient pam_fprintd.so\n# caf\xC3\xA9\n"));
}

TEST_F(PamFiles, AbsoluteIncludeStandsForItself) {
    auto other = platform::TempDir::create("/tmp");
    ASSERT_TRUE(other) << other.error();
    write_file(other->path() + "/fingerprint-auth", "auth sufficient pam_fprintd.so\n");
    EXPECT_TRUE(check("@include " + other->path() + "/fingerprint-auth\n"));
    EXPECT_TRUE(check("auth include " + other->path() + "/fingerprint-auth\n"));
}

TEST_F(PamFiles, IncludeThatFailsGoesOnWithTheNextLine) {
    write_file(dir() + "/empty", "");
    EXPECT_TRUE(
        check("auth include empty\n@include empty\nauth substack missing\nauth sufficient "
              "pam_fprintd.so\n"));
}

TEST_F(PamFiles, ADirectoryIsNotAFile) {
    ASSERT_EQ(::mkdir((dir() + "/sub").c_str(), 0700), 0);
    EXPECT_FALSE(check("@include sub\n"));
}

// sudo -> f1 -> f2 -> ... ; the module is in the last file of the chain.
std::string write_chain(const std::string& dir, int files_after_sudo) {
    for (int i = 1; i <= files_after_sudo; ++i) {
        std::string next = i < files_after_sudo ? "@include f" + std::to_string(i + 1) + "\n"
                                                : "auth sufficient pam_fprintd.so\n";
        write_file(dir + "/f" + std::to_string(i), "auth required pam_env.so\n" + next);
    }
    return files_after_sudo > 0 ? "@include f1\n" : "auth sufficient pam_fprintd.so\n";
}

TEST_F(PamFiles, AChainOf32FilesIsFollowedToTheEnd) {
    // sudo and f1..f31: 32 files, the module in the 32nd.
    std::string sudo_text = write_chain(dir(), 31);
    write_file(dir() + "/sudo", sudo_text);
    std::set<std::string> visited;
    EXPECT_TRUE(fingerprint::pam_supports_fingerprint(dir(), "sudo", visited));
    EXPECT_EQ(visited.size(), 32u);
}

TEST_F(PamFiles, AChainOfMoreThan32FilesIsNotFollowedPastThe32nd) {
    // sudo and f1..f32: 33 files, the module in the 33rd, which is never read.
    std::string sudo_text = write_chain(dir(), 32);
    write_file(dir() + "/sudo", sudo_text);
    std::set<std::string> visited;
    EXPECT_FALSE(fingerprint::pam_supports_fingerprint(dir(), "sudo", visited));
    EXPECT_EQ(visited.size(), 32u);
    EXPECT_FALSE(visited.contains("f32"));
}

TEST_F(PamFiles, VisitedIsSharedAcrossCalls) {
    write_file(dir() + "/sudo", "auth sufficient pam_fprintd.so\n");
    std::set<std::string> visited;
    for (int i = 0; i < 32; ++i) visited.insert("other" + std::to_string(i));
    EXPECT_FALSE(fingerprint::pam_supports_fingerprint(dir(), "sudo", visited));
    visited.erase("other0");
    EXPECT_TRUE(fingerprint::pam_supports_fingerprint(dir(), "sudo", visited));
}

}  // namespace
