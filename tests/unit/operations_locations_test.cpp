// The XDG lookups and the executable's anchors.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "gui/operations/locations.h"
#include "platform/paths.h"

namespace {

// Sets (or unsets) an environment variable for the scope of a test and restores it afterwards.
class ScopedEnv {
  public:
    // The old value is copied before the variable changes, because setenv may invalidate the
    // pointer from getenv. A value of nullopt removes the variable, which differs from setting it
    // to "".
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Guards in one scope are destroyed in reverse order, so two guards for the same variable
    // unwind to the value it had before the first.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly in the middle of another guard's
    // scope.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The home directory the password database gives this process's account.
std::string account_home() { return ::getpwuid(::getuid())->pw_dir; }

TEST(OperationsXdgPath, Table) {
    // Comes from the password database and not from HOME, so it stays the right answer while the
    // cases below change HOME.
    const std::string account = account_home() + "/.local/share";
    struct Case {
        // In both inputs nullopt means unset and "" means set but empty; the table expects the
        // same result for the two.
        std::optional<std::string> variable;
        std::optional<std::string> home;
        std::string expected;
    } cases[] = {
        {"/data", "/home/u", "/data"},
        {"/data/", "/home/u", "/data/"},  // unchanged, trailing "/" included
        {"/", "/home/u", "/"},
        {"relative/dir", "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},  // empty behaves as unset
        {std::nullopt, "/home/u", "/home/u/.local/share"},
        {std::nullopt, "/home/u/", "/home/u/.local/share"},
        {std::nullopt, "/", "/.local/share"},
        // Without an absolute HOME: the account's home directory, never a relative path.
        {std::nullopt, "", account},
        {std::nullopt, std::nullopt, account},
        {"rel", std::nullopt, account},
        {std::nullopt, "home", account},
        {"", "./home", account},
    };
    // Both guards live for one round, so each case starts from the real environment and not from
    // the case before it.
    for (const auto& c : cases) {
        ScopedEnv variable("XDG_DATA_HOME", c.variable);
        ScopedEnv home("HOME", c.home);
        // A failed lookup turns into the text "(failed)", which matches no expected path and so
        // shows up as an ordinary mismatch.
        EXPECT_EQ(operations::xdg_path("XDG_DATA_HOME", ".local/share").value_or("(failed)"),
                  c.expected)
            << "XDG_DATA_HOME=" << c.variable.value_or("(unset)")
            << " HOME=" << c.home.value_or("(unset)");
    }
}

TEST(OperationsXdgPath, ConfigurationDirectory) {
    ScopedEnv home("HOME", "/home/u");
    {
        // The inner scope ends this guard before the next one for the same variable starts.
        ScopedEnv variable("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(operations::xdg_path("XDG_CONFIG_HOME", ".config"), "/home/u/.config");
    }
    ScopedEnv variable("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(operations::xdg_path("XDG_CONFIG_HOME", ".config"), "/cfg");
    // Takes over from the absolute HOME set at the top. With both variables relative, neither is
    // used and the account's home directory is left as the base.
    ScopedEnv relative_home("HOME", "u");
    ScopedEnv relative("XDG_CONFIG_HOME", "cfg");
    EXPECT_EQ(operations::xdg_path("XDG_CONFIG_HOME", ".config"), account_home() + "/.config");
}

TEST(OperationsXdgPath, TheVariableIsNeverCombinedWithTheFallback) {
    ScopedEnv home("HOME", "/home/u");
    ScopedEnv variable("XDG_DATA_HOME", "/data");
    EXPECT_EQ(operations::update_script_file(), "/data/solvane/update-script-output.sh");
    // xdg_path returns "/data/" unchanged, as the table shows, yet the joined path must not
    // contain a double slash.
    ScopedEnv slash("XDG_DATA_HOME", "/data/");
    EXPECT_EQ(operations::update_script_file(), "/data/solvane/update-script-output.sh");
    // A relative value is dropped, not appended to HOME: "/home/u/data/solvane" would be wrong.
    ScopedEnv relative("XDG_DATA_HOME", "data");
    EXPECT_EQ(operations::update_script_file(),
              "/home/u/.local/share/solvane/update-script-output.sh");
}

TEST(OperationsLocations, ExecutableDirectoryAndRoot) {
    auto exe = platform::current_executable();
    // The results are dereferenced below, so a failed lookup has to end the test here.
    ASSERT_TRUE(exe);
    auto directory = operations::executable_directory();
    ASSERT_TRUE(directory) << directory.error();
    EXPECT_EQ(*directory, *platform::parent_path(*exe));
    // The root is the directory with "/../.." appended as text and not resolved: for
    // /opt/x/usr/bin it reads /opt/x/usr/bin/../.. and leads to /opt/x.
    EXPECT_EQ(*operations::application_root(), *directory + "/../..");
}

// These do not depend on the environment, so no variable has to be set first.
TEST(OperationsLocations, FixedPaths) {
    EXPECT_EQ(operations::installed_image_path, "/usr/local/bin/solvane.AppImage");
    EXPECT_EQ(operations::installed_launcher_path, "/usr/share/applications/solvane.desktop");
    EXPECT_EQ(operations::installed_icon_path,
              "/usr/share/icons/hicolor/scalable/apps/solvane.svg");
}

}  // namespace
