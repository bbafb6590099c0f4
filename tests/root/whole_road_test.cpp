// The whole road of a user, in real windows under a private Xvfb: a throwaway sudo user starts the
// setup utility, installs Solvane with the password typed into the window, and in the installed
// window that the setup utility launched generates the update script, updates the system, reads
// the system information and uninstalls Solvane again. The install folders are private tmpfs
// layers; fake package managers in a private /usr/local/sbin log how they ran (the real ones are
// hidden), so nothing on the machine changes. Every step is photographed to
// <build>/test-artifacts/whole-road/NN-step.png.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/update_script.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/memory_scan.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/sandbox.h"
#include "tests/fixtures/xvfb.h"

namespace {

using fixtures::exists;
using fixtures::in_ci;
using fixtures::read_file;

using namespace std::chrono_literals;
using fixtures::eventually;
using fixtures::Rgb;
using fixtures::Screenshot;
using fixtures::Settle;

constexpr const char* image = "/usr/local/bin/solvane.AppImage";
constexpr const char* launcher = "/usr/share/applications/solvane.desktop";
constexpr const char* icon = "/usr/share/icons/hicolor/scalable/apps/solvane.svg";
constexpr const char* managers[] = {"pacman", "apt", "dnf", "snap", "flatpak"};

constexpr auto patience = fixtures::window_patience;  // every wait polls up to this long

// The light theme, which a user without a saved theme gets.
constexpr Rgb panel{245, 245, 245};        // window background, also the dialogs' fill
constexpr Rgb idle_button{240, 240, 240};  // fill of an idle button
constexpr Rgb field{255, 255, 255};        // text fields and the output area

// --- Reading the pictures ------------------------------------------------------------------

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left; }
    int width() const { return right - left + 1; }
    int centre_x() const { return (left + right) / 2; }
    int centre_y() const { return (top + bottom) / 2; }
    void add(int x0, int x1, int y) {
        if (empty()) {
            *this = {x0, y, x1, y};
            return;
        }
        left = std::min(left, x0);
        right = std::max(right, x1);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

// Horizontal runs of `color` at least `length` long inside `area`, calling `found(x0, x1, y)`.
void runs_of(const Screenshot& shot, Box area, Rgb color, int length,
             const std::function<void(int, int, int)>& found) {
    for (int y = area.top; y <= area.bottom; ++y) {
        int start = -1;
        for (int x = area.left; x <= area.right + 1; ++x) {
            bool same = x <= area.right && shot.at(x, y) == color;
            if (same && start < 0) start = x;
            if (!same && start >= 0) {
                if (x - start >= length) found(start, x - 1, y);
                start = -1;
            }
        }
    }
}

Box whole(const Screenshot& shot) { return {0, 0, shot.width - 1, shot.height - 1}; }

// A modal dialog covers the rest of the window with black at alpha 20.
bool dimmed(const Screenshot& shot) {
    auto darker = [](std::uint8_t channel, std::uint8_t original) {
        const int expected = original * 235 / 255;
        return channel >= expected - 1 && channel <= expected + 1;
    };
    Rgb corner = shot.at(2, shot.height - 3);
    return darker(corner.r, panel.r) && darker(corner.g, panel.g) && darker(corner.b, panel.b);
}

bool undimmed(const Screenshot& shot) { return shot.at(2, shot.height - 3) == panel; }

// The open dialog: the only undimmed pixels of the panel colour are its fill.
Box dialog_box(const Screenshot& shot) {
    Box box;
    runs_of(shot, whole(shot), panel, 1, [&](int x0, int x1, int y) { box.add(x0, x1, y); });
    return box;
}

// The idle buttons in `area`, left to right: runs of the idle fill merged into one rectangle each
// (a label splits the rows it crosses, and a glass button's gradient leaves only a few rows at its
// top and bottom in that fill).
std::vector<Box> buttons_in(const Screenshot& shot, Box area) {
    std::vector<Box> buttons;
    runs_of(shot, area, idle_button, 6, [&](int x0, int x1, int y) {
        for (Box& button : buttons) {
            if (x0 <= button.right && x1 >= button.left && y <= button.bottom + 24) {
                button.add(x0, x1, y);
                return;
            }
        }
        buttons.push_back({x0, y, x1, y});
    });
    std::erase_if(buttons, [](const Box& b) { return b.width() < 30 || b.bottom - b.top < 12; });
    std::ranges::sort(buttons, {}, &Box::left);
    return buttons;
}

// A text field or the output area: white runs at least `length` wide.
Box white_area(const Screenshot& shot, Box area, int length) {
    Box box;
    runs_of(shot, area, field, length, [&](int x0, int x1, int y) { box.add(x0, x1, y); });
    return box;
}

int count_pixels(const Screenshot& shot, Box area, const std::function<bool(Rgb)>& wanted) {
    int count = 0;
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x) count += wanted(shot.at(x, y));
    return count;
}

bool changed(const Screenshot& shot, const Screenshot& before, Box area) {
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x)
            if (shot.at(x, y) != before.at(x, y)) return true;
    return false;
}

bool is_text(Rgb pixel) { return pixel.r < 128 && pixel.g < 128 && pixel.b < 128; }

// The logo of the success dialog: a light-blue arrow and bars.
bool shows_logo(const Screenshot& shot, Box area) {
    return count_pixels(shot, area, [](Rgb p) { return p.b >= 200 && p.r <= 150; }) >= 200;
}

// --- The test --------------------------------------------------------------------------------

class WholeRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fixtures::Xvfb::available() || ::access("/usr/bin/setpriv", X_OK) != 0) {
            if (in_ci()) FAIL() << "Xvfb, xdotool, xprop, xwd, convert or setpriv is missing";
            GTEST_SKIP() << "Xvfb, xdotool, xprop, xwd, convert or setpriv is missing";
        }
        // The installed window outlives the setup utility that starts it; as a subreaper this
        // process inherits it and learns how it ended.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

        for (const char* directory :
             {"/usr/local/bin", "/usr/share/applications", "/usr/share/icons"})
            fixtures::mount_tmpfs(directory);
        ASSERT_NO_FATAL_FAILURE(fake_package_managers());
        user_ = fixtures::add_sudo_user("ALL=(ALL:ALL) ALL");
        temp_ = user_.home + "/tmp";
        ASSERT_EQ(::mkdir(temp_.c_str(), 0700), 0);
        ASSERT_EQ(::chown(temp_.c_str(), user_.uid, user_.gid), 0);

        artifacts_ = std::string(SOLVANE_BINARY_DIR) + "/test-artifacts/whole-road";
        platform::remove_tree(artifacts_);
        ASSERT_TRUE(platform::create_directories(artifacts_, 0755));

        // Started without -auth, the server lets every local client in, the test user's too.
        ASSERT_EQ(xvfb_.start(), "");
    }

    // Fakes for every manager in a private /usr/local/sbin, first in the user's PATH, in the
    // template's and in sudo's secure_path; the real ones are hidden behind an overlay of
    // /usr/bin. pacman holds until the test opens its gate, so the window can be seen streaming.
    void fake_package_managers() {
        fixtures::mount_tmpfs("/usr/local/sbin");
        fixtures::overlay_directory("/usr/bin");
        for (const char* name : managers) {
            const std::string real = std::string("/usr/bin/") + name;
            if (exists(real)) {
                ASSERT_EQ(::unlink(real.c_str()), 0) << real;
            }
            for (const char* dir : {"/usr/sbin", "/snap/bin", "/var/lib/snapd/snap/bin"})
                ASSERT_FALSE(exists(std::string(dir) + "/" + name)) << "a real " << name;
        }
        logs_ = fixtures::scratch_directory() + "/manager-logs";
        ASSERT_EQ(::mkdir(logs_.c_str(), 01777), 0);
        ASSERT_EQ(::chmod(logs_.c_str(), 01777), 0);
        for (const char* name : managers)
            if (std::string(name) != "pacman")
                fixtures::write_fake_tool("/usr/local/sbin", name, logs_);
        const std::string held = fixtures::scratch_directory() + "/held";
        fixtures::write_fake_tool(held, "pacman", logs_);
        held_pacman_ = held + "/pacman";
        gate_ = fixtures::scratch_directory() + "/pacman-gate";
        const std::string held_until_the_gate_opens =
            "#!/bin/bash\n"
            "echo 'pacman waits for the test'\n"
            "while [[ ! -e '" +
            gate_ + "' ]]; do /usr/bin/sleep 0.1; done\nexec '" + held_pacman_ + "' \"$@\"\n";
        std::ofstream("/usr/local/sbin/pacman") << held_until_the_gate_opens;
        ASSERT_EQ(::chmod("/usr/local/sbin/pacman", 0755), 0);
    }

    // A window program run as the test user, in a process group of its own (as every child is
    // started), with a desktop's environment.
    fixtures::WindowProgram start_as_user(const std::string& program) {
        platform::Command command("/usr/bin/setpriv");
        command.args = {"--reuid=" + std::to_string(user_.uid),
                        "--regid=" + std::to_string(user_.gid), "--clear-groups", "--", program};
        command.clear_environment = true;
        for (const char* name : {"TSAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = getenv(name)) command.env(name, value);
        for (auto& [name, value] : xvfb_.environment()) command.env(name, value);
        command.env("HOME", user_.home).env("USER", user_.name).env("LOGNAME", user_.name);
        command.env("PATH", "/usr/local/sbin:/usr/local/bin:/usr/bin:/bin");
        command.env("TMPDIR", temp_).env("LANG", "C.UTF-8");
        command.working_directory = user_.home;
        command.stdin_mode = platform::Stdio::Null;
        auto started = fixtures::WindowProgram::start(command);
        if (!started) throw std::runtime_error(started.error());
        return std::move(*started);
    }

    std::string find_window(const std::string& class_name) {
        auto found = xvfb_.find_window("^" + class_name + "$", *watched_);
        if (!found) throw std::runtime_error(found.error());
        return *found;
    }

    void xdotool(const std::vector<std::string>& args) {
        auto ran = xvfb_.run_tool("/usr/bin/xdotool", args);
        ASSERT_TRUE(ran) << ran.error();
    }

    // Each pointer event is given a frame of its own: the window draws only on input, and a
    // press and a move that land in one frame would count as a press at the new place.
    void pointer(const std::string& window, int x, int y) {
        xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        std::this_thread::sleep_for(150ms);
    }
    void click(const std::string& window, int x, int y) {
        pointer(window, x, y);
        xdotool({"click", "1"});
        std::this_thread::sleep_for(150ms);
    }
    void click(const std::string& window, const Box& button) {
        click(window, button.centre_x(), button.centre_y());
    }

    // Types the password into the focused field, waits until the field shows it, and presses
    // Enter long enough for a frame to see the key down.
    void type_password(const std::string& window, const std::string& step) {
        auto before = screenshot(window);
        ASSERT_TRUE(before);
        xdotool({"type", "--delay", "20", user_.password});
        auto typed = photograph(window, step, [&](const Screenshot& shot) {
            Box dialog = dialog_box(shot);
            Box box = white_area(shot, dialog, 100);
            return !box.empty() &&
                   count_pixels(shot, box, is_text) != count_pixels(*before, box, is_text);
        });
        ASSERT_TRUE(typed) << step << ": the typed password did not show: " << typed.error();
        xdotool({"keydown", "Return"});
        std::this_thread::sleep_for(200ms);
        xdotool({"keyup", "Return"});
    }

    // The password typed into a window went to sudo; nothing of it is left in the window.
    void expect_no_copy_of_the_password(pid_t pid, const std::string& which) {
        auto found = fixtures::process_memory_holds(pid, user_.password);
        ASSERT_TRUE(found) << found.error();
        EXPECT_FALSE(*found) << which << " still holds the typed password";
    }

    std::optional<Screenshot> screenshot(const std::string& window) {
        auto shot = xvfb_.screenshot(window);
        if (!shot) return std::nullopt;
        return std::move(*shot);
    }

    // A picture with the spinner turning never settles.
    template <class Ready>
    platform::Result<Screenshot> wait_for(const std::string& window, Ready ready,
                                          Settle settle = Settle::Still) {
        return fixtures::wait_for_picture(xvfb_, window, *watched_, ready, settle);
    }

    // wait_for, with the picture kept as `step`; when it never comes, the last one is kept as
    // `step`-not-reached.
    template <class Ready>
    platform::Result<Screenshot> photograph(const std::string& window, const std::string& step,
                                            Ready ready, Settle settle = Settle::Still) {
        auto shot = wait_for(window, ready, settle);
        if (shot) {
            save(*shot, step);
        } else if (auto last = screenshot(window)) {
            save(*last, step + "-not-reached");
        }
        return shot;
    }

    // The dialog that `ready` accepts, once it has faded in; photographed as `step`.
    template <class Ready>
    platform::Result<Screenshot> dialog(const std::string& window, const std::string& step,
                                        Ready ready) {
        // Once it is up, the pointer leaves the dialog's buttons, which would show their hovered
        // fill.
        auto up = eventually(
            [&] {
                auto s = screenshot(window);
                return s && dimmed(*s);
            },
            *watched_);
        if (up) pointer(window, 1, 1);
        return photograph(window, step, [&](const Screenshot& s) {
            return dimmed(s) && !dialog_box(s).empty() && ready(s, dialog_box(s));
        });
    }

    void save(const Screenshot& shot, const std::string& step) {
        auto saved = fixtures::save_png(shot, artifacts_ + "/" + step + ".png");
        EXPECT_TRUE(saved) << saved.error();
    }

    // What a fake logged, and that it logged nothing else.
    std::string log_of(const std::string& name) { return read_file(logs_ + "/" + name + ".log"); }

    std::vector<std::string> temp_entries() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temp_))
            names.push_back(entry.path().filename());
        return names;
    }

    fixtures::Xvfb xvfb_;
    // The program whose end ends every wait: the setup utility, then the installed image.
    fixtures::WindowProgram* watched_ = nullptr;
    fixtures::TestUser user_;
    std::string temp_, logs_, gate_, held_pacman_, artifacts_;
};

// The process of a window (from its _NET_WM_PID), as the kernel sees it.
struct WindowProcess {
    pid_t pid = 0, parent = 0;
    uid_t uid = 0;
    std::string exe;
};

WindowProcess process_of(const fixtures::Xvfb& xvfb, const std::string& window) {
    auto pid = xvfb.run_tool("/usr/bin/xdotool", {"getwindowpid", window});
    if (!pid) throw std::runtime_error(pid.error());
    WindowProcess process;
    process.pid = std::stoi(*pid);
    const std::string proc = "/proc/" + std::to_string(process.pid);
    std::istringstream status(read_file(proc + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("PPid:")) process.parent = std::stoi(line.substr(5));
        if (line.starts_with("Uid:")) process.uid = static_cast<uid_t>(std::stoul(line.substr(4)));
    }
    process.exe = platform::canonical_path(proc + "/exe").value_or("");
    return process;
}

TEST_F(WholeRoad, SetupInstallsThenTheInstalledWindowGeneratesUpdatesReportsAndUninstalls) {
    // --- Setup mode -----------------------------------------------------------------------
    fixtures::WindowProgram setup =
        start_as_user(fixtures::appdir() + "/usr/bin/orvik-setup-utility");
    watched_ = &setup;
    const std::string setup_window = find_window("orvik-setup-utility");
    xdotool({"windowmove", setup_window, "0", "0"});
    auto prompt = photograph(setup_window, "01-setup-prompt", undimmed);
    ASSERT_TRUE(prompt) << "the setup window was never drawn: " << prompt.error();
    ASSERT_FALSE(exists(image));

    click(setup_window, 280, 254);  // "Yes, Set Up"
    auto install_authorization =
        dialog(setup_window, "02-install-authorization",
               [](auto& s, Box box) { return !white_area(s, box, 100).empty(); });
    ASSERT_TRUE(install_authorization)
        << "no authorization dialog after \"Yes, Set Up\": " << install_authorization.error();
    ASSERT_NO_FATAL_FAILURE(type_password(setup_window, "03-install-password"));

    // The installed image starts as the user and opens the installed window.
    const std::string installed_window = find_window("solvane");
    xdotool({"windowmove", installed_window, "0", "340"});  // beside, not over, the setup window
    const WindowProcess installed = process_of(xvfb_, installed_window);
    EXPECT_EQ(installed.uid, user_.uid);
    EXPECT_TRUE(installed.exe.starts_with(platform::canonical_path(temp_).value() + "/.solvane."))
        << installed.exe;
    EXPECT_TRUE(installed.exe.ends_with("/usr/bin/solvane-gui")) << installed.exe;
    EXPECT_EQ(read_file("/proc/" + std::to_string(installed.parent) + "/cmdline"),
              std::string("/bin/bash") + '\0' + image + '\0');
    EXPECT_EQ(xvfb_.property(installed_window, "WM_NAME").value_or(""), "\"Solvane\"");

    // The setup window reports the installation in a plain message, with "Close" alone.
    auto installed_message = dialog(setup_window, "04-install-complete", [](auto& s, Box box) {
        return buttons_in(s, box).size() == 1 && white_area(s, box, 100).empty();
    });
    ASSERT_TRUE(installed_message)
        << "no message after the installation: " << installed_message.error();
    EXPECT_FALSE(shows_logo(*installed_message, dialog_box(*installed_message)));
    EXPECT_EQ(read_file(image),
              read_file(fixtures::appdir() + "/usr/share/solvane/payload/Solvane-x86_64.AppImage"));
    EXPECT_NE(read_file(launcher).find("\nStartupWMClass=solvane\n"), std::string::npos)
        << "the launcher names the class the installed window has";
    EXPECT_TRUE(exists(icon));
    EXPECT_EQ(temp_entries().size(), 1u) << "only the running image's tree, no staging left";
    expect_no_copy_of_the_password(setup.pid(), "the setup window");

    click(setup_window, buttons_in(*installed_message, dialog_box(*installed_message))[0]);
    auto setup_status = setup.wait(patience);
    ASSERT_TRUE(setup_status) << "the setup window did not close; " << setup.state();
    EXPECT_TRUE(platform::exited_successfully(*setup_status))
        << platform::exit_status_text(*setup_status);
    // The image's stub is this process's child now; it writes where the setup utility did.
    fixtures::WindowProgram image_stub(platform::Child(installed.parent, {}, {}, {}),
                                       setup.output_file());
    watched_ = &image_stub;

    // --- Installed mode -------------------------------------------------------------------
    auto installed_drawn = photograph(installed_window, "05-installed-window", undimmed);
    ASSERT_TRUE(installed_drawn) << "the installed window was never drawn: "
                                 << installed_drawn.error();

    click(installed_window, 300, 99);  // "Generate Script"
    auto script_ready = dialog(installed_window, "06-script-ready", [](auto& s, Box box) {
        return shows_logo(s, box) && buttons_in(s, box).size() == 1;
    });
    ASSERT_TRUE(script_ready) << "no success dialog after \"Generate Script\": "
                              << script_ready.error();
    const Box success_box = dialog_box(*script_ready);
    const std::string script = user_.home + "/.local/share/solvane/update-script-output.sh";
    EXPECT_EQ(read_file(script), backend::update_script_template);
    click(installed_window, buttons_in(*script_ready, success_box)[0]);  // "Done"
    auto done = wait_for(installed_window, undimmed);
    ASSERT_TRUE(done) << "\"Done\" did not close the dialog: " << done.error();

    click(installed_window, 300, 170);  // "Update System"
    auto update_authorization =
        dialog(installed_window, "07-update-authorization",
               [](auto& s, Box box) { return !white_area(s, box, 100).empty(); });
    ASSERT_TRUE(update_authorization)
        << "no authorization dialog after \"Update System\": " << update_authorization.error();
    EXPECT_FALSE(exists(logs_ + "/apt.log")) << "nothing runs before the password is given";
    ASSERT_NO_FATAL_FAILURE(type_password(installed_window, "08-update-password"));

    // The output streams in while pacman is still held: the operation cannot have finished.
    auto running = photograph(
        installed_window, "09-update-running",
        [](const Screenshot& s) {
            Box output = white_area(s, {0, 180, s.width - 1, s.height - 60}, 200);
            return undimmed(s) && !output.empty() && count_pixels(s, output, is_text) > 100;
        },
        Settle::Moving);
    ASSERT_TRUE(running) << "no live output while the update runs: " << running.error();
    EXPECT_FALSE(exists(logs_ + "/pacman.log"));
    std::ofstream(gate_) << "go\n";

    auto update_complete = dialog(installed_window, "10-update-complete", [](auto& s, Box box) {
        return shows_logo(s, box) && buttons_in(s, box).size() == 1;
    });
    ASSERT_TRUE(update_complete) << "no success dialog after the update: "
                                 << update_complete.error();
    const std::string root = "0\n", user = std::to_string(user_.uid) + "\n";
    EXPECT_EQ(log_of("pacman"), held_pacman_ + "\n-Syu\n--noconfirm\n" + root);
    EXPECT_EQ(log_of("apt"),
              "/usr/local/sbin/apt\nupdate\n" + root + "/usr/local/sbin/apt\nupgrade\n-y\n" + root);
    EXPECT_EQ(log_of("dnf"), "/usr/local/sbin/dnf\nupgrade\n-y\n" + root);
    EXPECT_EQ(log_of("snap"), "/usr/local/sbin/snap\nrefresh\n" + root);
    EXPECT_EQ(log_of("flatpak"), "/usr/local/sbin/flatpak\nupdate\n-y\n" + user);

    auto complete = screenshot(installed_window);
    ASSERT_TRUE(complete);
    click(installed_window, buttons_in(*complete, dialog_box(*complete))[0]);  // "Done"
    auto output = photograph(installed_window, "11-update-output", [](const Screenshot& s) {
        Box area = white_area(s, {0, 180, s.width - 1, s.height - 60}, 200);
        return undimmed(s) && !area.empty() && count_pixels(s, area, is_text) > 300;
    });
    ASSERT_TRUE(output) << "the output area is gone after the update: " << output.error();
    expect_no_copy_of_the_password(installed.pid, "the installed window");

    click(installed_window, 300, 362);  // "System Info"
    auto info = dialog(installed_window, "12-system-info", [](auto& s, Box box) {
        return !shows_logo(s, box) && buttons_in(s, box).size() == 1;
    });
    ASSERT_TRUE(info) << "no System Info dialog: " << info.error();
    // The report's dialog is 450 wide inside, the success dialog 390.
    EXPECT_EQ(dialog_box(*info).width() - success_box.width(), 60);
    // The text the dialog draws its rows from; a report the window never made is not there.
    for (auto [text, held] : {std::pair{"\nPackage Managers: pacman, flatpak, apt, dnf, snap\n"
                                        "Update Script: Generated",
                                        true},
                              std::pair{"\nUpdate Script: Not generated", false}}) {
        auto found = fixtures::process_memory_holds(installed.pid, text);
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(*found, held) << "the installed window's memory and the report: " << text;
    }
    click(installed_window, buttons_in(*info, dialog_box(*info))[0]);  // "Close"
    auto closed_info = wait_for(installed_window, undimmed);
    ASSERT_TRUE(closed_info) << "\"Close\" did not close the System Info dialog: "
                             << closed_info.error();

    // "Settings": its menu covers the top of the main view.
    pointer(installed_window, 35, 12);
    auto closed_menu = wait_for(installed_window, undimmed);
    ASSERT_TRUE(closed_menu) << closed_menu.error();
    click(installed_window, 35, 12);
    const Box below_menu_bar{20, 40, 250, 100};
    auto menu = photograph(installed_window, "13-settings-menu", [&](const Screenshot& s) {
        return changed(s, *closed_menu, below_menu_bar);
    });
    ASSERT_TRUE(menu) << "the Settings menu did not open: " << menu.error();
    click(installed_window, 137, 74);  // "Uninstall Solvane…"
    auto confirmation = dialog(installed_window, "14-uninstall-confirmation", [](auto& s, Box box) {
        return buttons_in(s, box).size() == 2 && white_area(s, box, 100).empty();
    });
    ASSERT_TRUE(confirmation) << "no uninstall confirmation: " << confirmation.error();
    click(installed_window,
          buttons_in(*confirmation, dialog_box(*confirmation))[1]);  // "Uninstall"
    auto uninstall_authorization =
        dialog(installed_window, "15-uninstall-authorization",
               [](auto& s, Box box) { return !white_area(s, box, 100).empty(); });
    ASSERT_TRUE(uninstall_authorization)
        << "no authorization dialog after \"Uninstall\": " << uninstall_authorization.error();
    ASSERT_NO_FATAL_FAILURE(type_password(installed_window, "16-uninstall-password"));

    auto removed_files =
        eventually([] { return !exists(image) && !exists(launcher) && !exists(icon); }, image_stub);
    EXPECT_TRUE(removed_files) << "the installed files are still there: " << removed_files.error();
    auto removed = dialog(installed_window, "17-uninstall-complete", [](auto& s, Box box) {
        return buttons_in(s, box).size() == 1 && white_area(s, box, 100).empty();
    });
    ASSERT_TRUE(removed) << "no message after the removal: " << removed.error();
    EXPECT_FALSE(shows_logo(*removed, dialog_box(*removed)));

    // Closing the removal's message closes the window; the image ends with the window's status
    // and takes its unpacked tree along.
    click(installed_window, buttons_in(*removed, dialog_box(*removed))[0]);  // "Close"
    auto image_status = image_stub.wait(patience);
    ASSERT_TRUE(image_status) << "the installed window did not close; " << image_stub.state();
    EXPECT_TRUE(platform::exited_successfully(*image_status))
        << platform::exit_status_text(*image_status);
    EXPECT_TRUE(temp_entries().empty()) << "the image's unpacked tree is left behind";
}

}  // namespace
