// The theme configuration file: which line decides, and what saving writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "gui/views/theme_config.h"
#include "platform/fd.h"
#include "platform/temp.h"

namespace {

// One run of the parser: text is the content of a whole file, theme the id that must come out of
// it.
struct ConfigCase {
    const char* text;
    const char* theme;
};

TEST(GuiThemeConfig, FirstValidThemeLineDecides) {
    // A line counts only if it starts with exactly "theme=" and the rest is a known id, compared
    // with case and spaces included. Lines that fail are skipped: "solarized" is no id, so the
    // amber-crt line after it decides. Section headers carry no weight, which is why the line
    // under [other] wins. One "\r" before the line end is dropped; with two, the value is still
    // "dark\r" and matches nothing.
    const ConfigCase cases[] = {
        {"", "light"},
        {"[appearance]\ntheme=dark\n", "dark"},
        {"theme=classic-blue", "classic-blue"},
        {"theme=solarized\ntheme=amber-crt\n", "amber-crt"},
        {"theme=green-phosphor\ntheme=dark\n", "green-phosphor"},
        {"theme= dark\ntheme=dark \n", "light"},
        {" theme=dark\n", "light"},
        {"THEME=dark\n", "light"},
        {"theme=dark\r\n", "dark"},
        {"theme=dark\r\r\n", "light"},
        {"[other]\ntheme=amber-crt\n[appearance]\ntheme=dark\n", "amber-crt"},
        {"theme=\ntheme=Light\ntheme=light\n", "light"},
        {"# theme=dark\nthemes=dark\n", "light"},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(gui::theme_from_config_text(c.text), c.theme);
    }
}

// Points XDG_CONFIG_HOME at a path inside a fresh temporary directory for each test, so saving
// never touches the real configuration of the account running the tests.
class GuiThemeConfigFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // Copied into a string before setenv below, because the pointer from getenv may not
        // survive a change of the variable. It also comes before the assertion, since TearDown
        // runs even when SetUp fails and needs the old value.
        if (const char* old = getenv("XDG_CONFIG_HOME")) saved_ = old;
        auto dir = platform::TempDir::create("/tmp");
        ASSERT_TRUE(dir) << dir.error();
        root_.emplace(std::move(*dir));
        // Only a name at this point: nothing creates the directory, so a test can have save_theme
        // make it or put a file in its place.
        config_home_ = root_->path() + "/config";
        setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
    }
    void TearDown() override {
        // A variable that was absent is removed again, not set to an empty string.
        if (saved_)
            setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    // A file that cannot be opened gives an empty string, so a comparison with expected content
    // fails instead of crashing.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    // Needs an existing parent directory. The temporary stream is closed at the end of the
    // statement, so the content is in the file when this returns.
    static void write(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    }

    std::optional<std::string> saved_;
    // Optional because the directory is created in SetUp, where a failure can still be reported by
    // an assertion.
    std::optional<platform::TempDir> root_;
    std::string config_home_;
};

TEST_F(GuiThemeConfigFile, SaveCreatesTheMissingDirectoriesAndWritesTwoLines) {
    EXPECT_EQ(gui::theme_config_path(), config_home_ + "/Merrow/Solvane.conf");
    ASSERT_TRUE(gui::save_theme("classic-blue"));
    EXPECT_EQ(read(config_home_ + "/Merrow/Solvane.conf"), "[appearance]\ntheme=classic-blue\n");
    EXPECT_EQ(gui::read_theme_config(*gui::theme_config_path()), "classic-blue");

    // The second save meets directories and a file that already exist, and must replace the
    // content instead of adding to it.
    ASSERT_TRUE(gui::save_theme("dark"));
    EXPECT_EQ(read(*gui::theme_config_path()), "[appearance]\ntheme=dark\n");
}

TEST_F(GuiThemeConfigFile, MissingOrUnreadableFilesGiveTheLightTheme) {
    EXPECT_EQ(gui::read_theme_config(*gui::theme_config_path()), "light");
    ASSERT_TRUE(gui::save_theme("dark"));
    // The bytes FF and FE never occur in UTF-8. The valid dark line before them must not count:
    // the file is refused as a whole. The save above is there to create the directories.
    write(*gui::theme_config_path(), "theme=dark\n\xff\xfe\n");
    EXPECT_EQ(gui::read_theme_config(*gui::theme_config_path()), "light");
    EXPECT_EQ(gui::read_theme_config(root_->path()), "light");  // a directory
}

TEST_F(GuiThemeConfigFile, SaveReportsWhyItFailed) {
    // A file where the configuration directory should be.
    write(config_home_, "not a directory");
    // With a plain file at config_home_, no directory can be made below it. The check looks for
    // the operating system's error text without fixing the number.
    auto saved = gui::save_theme("dark");
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("(os error"), std::string::npos) << saved.error();
}

// A FIFO in the file's place, with a reader or without, never holds the save up and is left
// unwritten: the save fails the way a failed save does.
TEST_F(GuiThemeConfigFile, SaveRefusesAFifoWithoutWaitingForAReader) {
    // Saving once creates the directories, so that mkfifo has a parent to work in.
    ASSERT_TRUE(gui::save_theme("dark"));
    const std::string path = *gui::theme_config_path();
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto saved = gui::save_theme("classic-blue");  // no reader: the open itself fails
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().find("(os error"), std::string::npos) << saved.error();

    // O_NONBLOCK lets this open return although no writer exists; without it the test itself would
    // wait here.
    platform::Fd reader(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    saved = gui::save_theme("classic-blue");  // a reader: opened, then refused as no file
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), path + " is not a regular file");
    // Only 0 passes below: a byte left in the FIFO would give 1, and a writer still open would
    // give -1 on this non-blocking descriptor.
    char byte;
    // Nothing buffered and no writer left: the end of the stream.
    EXPECT_EQ(::read(reader.get(), &byte, 1), 0) << "something was written to the FIFO";
}

TEST_F(GuiThemeConfigFile, SaveReplacesALongerFileWhole) {
    ASSERT_TRUE(gui::save_theme("dark"));
    // The new content has 32 bytes, so overwriting in place without truncating would leave 968 of
    // these behind it.
    write(*gui::theme_config_path(), std::string(1000, 'x'));
    ASSERT_TRUE(gui::save_theme("classic-blue"));
    EXPECT_EQ(read(*gui::theme_config_path()), "[appearance]\ntheme=classic-blue\n");
}

// Stands outside the fixture because it changes HOME as well, so it saves and restores both
// variables itself.
TEST(GuiThemeConfigPath, RelativeConfigHomeFallsBackToHome) {
    std::optional<std::string> saved_home, saved_config;
    if (const char* v = getenv("HOME")) saved_home = v;
    if (const char* v = getenv("XDG_CONFIG_HOME")) saved_config = v;
    setenv("HOME", "/home/someone", 1);
    // Not absolute, so it is ignored entirely: the result is built from HOME and ".config", with
    // no trace of "relative/config".
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(gui::theme_config_path(), "/home/someone/.config/Merrow/Solvane.conf");
    // Reached even when the check above fails, since EXPECT does not leave the test as ASSERT
    // would.
    saved_home ? (void)setenv("HOME", saved_home->c_str(), 1) : (void)unsetenv("HOME");
    saved_config ? (void)setenv("XDG_CONFIG_HOME", saved_config->c_str(), 1)
                 : (void)unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
