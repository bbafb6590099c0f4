// The installed window with a stand-in backend and detector that wait until the test lets them go,
// so results arrive while nothing touches the window: every dialog they bring must be on screen
// and whole without any input, and a window of the minimum size shows every dialog whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fd.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/window_program.h"
#include "tests/fixtures/xvfb.h"

namespace {

using namespace std::chrono_literals;
using fixtures::in_ci;
using fixtures::Rgb;

// The dark theme's panel and popup fill, and the panel behind a dialog's dimming.
constexpr Rgb fill{45, 45, 45};
constexpr Rgb dimmed_fill{41, 41, 41};

struct Bounds {
    int left, top, right, bottom;  // inclusive
};

// The dialog's place: across the middle of the window, where the dimmed panel ends on either
// side; up and down, how far the plain fill of its inner margin reaches.
std::optional<Bounds> dialog_bounds(const fixtures::Screenshot& shot) {
    const int middle_y = shot.height / 2;
    Bounds b{0, middle_y, shot.width - 1, middle_y};
    while (b.left < shot.width && shot.at(b.left, middle_y) == dimmed_fill) ++b.left;
    while (b.right >= 0 && shot.at(b.right, middle_y) == dimmed_fill) --b.right;
    if (b.left >= b.right) return std::nullopt;
    const int margin_x = b.left + 3;
    while (b.top > 0 && shot.at(margin_x, b.top - 1) == fill) --b.top;
    while (b.bottom < shot.height - 1 && shot.at(margin_x, b.bottom + 1) == fill) ++b.bottom;
    return b;
}

std::vector<Rgb> pixels_in(const fixtures::Screenshot& shot, const Bounds& b) {
    std::vector<Rgb> pixels;
    for (int y = b.top; y <= b.bottom; ++y)
        for (int x = b.left; x <= b.right; ++x) pixels.push_back(shot.at(x, y));
    return pixels;
}

class SettledWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        SOLVANE_START_XVFB(xvfb_);
        auto home = platform::TempDir::create("/tmp");
        ASSERT_TRUE(home) << home.error();
        home_.emplace(std::move(*home));
        auto app = platform::TempDir::create("/tmp");
        ASSERT_TRUE(app) << app.error();
        app_dir_.emplace(std::move(*app));
        make_application();
    }

    void TearDown() override {
        if (app_ && !window_.empty()) (void)xvfb_.request_close(window_);
        // A stand-in still waiting ends.
        platform::Fd writer(::open(gate().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        if (writer.valid()) (void)::write(writer.get(), "go\n", 3);
        if (app_) (void)app_->wait(10s);
    }

    std::string dir() const { return app_dir_->path(); }
    std::string gate() const { return dir() + "/gate"; }

    // A copy of the window program whose backend and detector are stand-ins: each records that
    // it started, waits for a line on the gate, and then the backend fails with a long text and
    // the detector finds nothing.
    void make_application() {
        ASSERT_TRUE(platform::create_directories(dir() + "/usr/bin", 0755));
        ASSERT_TRUE(platform::create_directories(dir() + "/scripts", 0755));
        std::filesystem::copy_file(fixtures::appdir() + "/usr/bin/solvane-gui",
                                   dir() + "/usr/bin/solvane-gui");
        ASSERT_EQ(::mkfifo(gate().c_str(), 0600), 0);
        const std::string wait = ": > \"$1\"; read -r _ < " + gate() + "\n";
        write_script(dir() + "/usr/bin/solvane",
                     "#!/bin/bash\nset -- " + dir() + "/backend-started\n" + wait +
                         "echo 'could not write the update script into the data directory "
                         "because the disk is full' >&2\nexit 1\n");
        write_script(dir() + "/scripts/detect-package-managers.sh",
                     "set -- " + dir() + "/detector-started\n" + wait);
    }

    static void write_script(const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    }

    void launch() {
        const std::string config = home_->path() + "/config/Merrow";
        ASSERT_TRUE(platform::create_directories(config, 0700));
        std::ofstream(config + "/Solvane.conf") << "[appearance]\ntheme=dark\n";
        platform::Command command =
            xvfb_.window_program(platform::Command(dir() + "/usr/bin/solvane-gui"), home_->path());
        auto child = fixtures::WindowProgram::start(command);
        ASSERT_TRUE(child) << child.error();
        app_.emplace(std::move(*child));
        auto found = xvfb_.find_window("solvane", *app_);
        ASSERT_TRUE(found) << found.error();
        window_ = *found;
        ASSERT_TRUE(picture(
            [](const fixtures::Screenshot& s) { return s.at(s.width - 3, s.height - 3) == fill; }));
    }

    // Waits for a stand-in to start (the window is then busy with its operation).
    void wait_started(const std::string& which) {
        const std::string marker = dir() + "/" + which + "-started";
        struct stat status;
        ASSERT_TRUE(
            fixtures::eventually([&] { return ::stat(marker.c_str(), &status) == 0; }, *app_))
            << which << " never started";
        ::unlink(marker.c_str());
    }

    // Lets the waiting stand-in go on.
    void open_gate() {
        ASSERT_TRUE(fixtures::eventually(
            [&] {
                platform::Fd writer(::open(gate().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
                return writer.valid() && ::write(writer.get(), "go\n", 3) == 3;
            },
            *app_))
            << "no stand-in waits at the gate";
    }

    void pointer(int x, int y) {
        ASSERT_TRUE(xvfb_.run_tool("/usr/bin/xdotool", {"mousemove", "--window", window_,
                                                        std::to_string(x), std::to_string(y)}));
    }
    void click(int x, int y) {
        pointer(x, y);
        std::this_thread::sleep_for(150ms);
        ASSERT_TRUE(xvfb_.run_tool("/usr/bin/xdotool", {"click", "1"}));
    }
    // The pointer rests on the dimmed panel, where it changes nothing.
    void park_pointer() { pointer(2, 2); }

    template <class Ready>
    platform::Result<fixtures::Screenshot> picture(Ready ready) {
        return fixtures::wait_for_picture(xvfb_, window_, *app_, ready);
    }
    // The first picture with a dialog that differs from `before`: a still one, or while the
    // window is busy (its spinner turns) the first one.
    fixtures::Screenshot new_dialog(const std::optional<fixtures::Screenshot>& before,
                                    fixtures::Settle settle = fixtures::Settle::Still) {
        auto shot = fixtures::wait_for_picture(
            xvfb_, window_, *app_,
            [&](const fixtures::Screenshot& s) {
                return s.at(2, s.height - 3) == dimmed_fill && (!before || s.rgb != before->rgb);
            },
            settle);
        EXPECT_TRUE(shot) << "no new dialog came up: " << (shot ? "" : shot.error());
        if (!shot) {
            auto last = xvfb_.screenshot(window_);
            if (last) keep(*last, "missing-dialog");
        }
        return shot.value_or(fixtures::Screenshot{});
    }

    // Pointer moves bring frames; they must find nothing left to draw.
    void expect_settled(const fixtures::Screenshot& shot, const std::string& what) {
        pointer(4, 4);
        std::this_thread::sleep_for(200ms);
        park_pointer();
        auto after = picture([](const fixtures::Screenshot&) { return true; });
        ASSERT_TRUE(after);
        EXPECT_TRUE(after->rgb == shot.rgb) << what << " changed once the pointer moved";
        if (after->rgb != shot.rgb) {
            keep(shot, "unsettled-" + what + "-before");
            keep(*after, "unsettled-" + what + "-after");
        }
    }

    // Keeps a picture that shows a failure in <build>/screenshots.
    static void keep(const fixtures::Screenshot& shot, const std::string& name) {
        const std::string dir = std::string(SOLVANE_BINARY_DIR) + "/screenshots";
        (void)platform::create_directories(dir, 0755);
        (void)fixtures::save_png(shot, dir + "/" + name + ".png");
    }

    // Nothing of the dialog's content reaches into its inner margin: the columns just inside its
    // left and right outline show the plain fill from top to bottom.
    void expect_whole(const fixtures::Screenshot& shot, const std::string& what) {
        auto bounds = dialog_bounds(shot);
        ASSERT_TRUE(bounds) << what;
        EXPECT_GT(bounds->left, 0) << what;
        EXPECT_LT(bounds->right, shot.width - 1) << what;
        for (int y = bounds->top + 12; y <= bounds->bottom - 12; ++y) {
            for (int x : {bounds->left + 4, bounds->left + 6, bounds->right - 6, bounds->right - 4})
                ASSERT_EQ(fixtures::to_string(shot.at(x, y)), fixtures::to_string(fill))
                    << what << ": content at " << x << "," << y;
        }
    }

    // "Close" of the System Info dialog: the bottom right of its content.
    void close_system_info(const fixtures::Screenshot& shot) {
        auto b = dialog_bounds(shot);
        ASSERT_TRUE(b);
        click(b->right - 9 - 45, b->bottom - 9 - 16);
    }

    fixtures::Xvfb xvfb_;
    std::optional<platform::TempDir> home_;
    std::optional<platform::TempDir> app_dir_;
    std::optional<fixtures::WindowProgram> app_;
    std::string window_;
};

TEST_F(SettledWindow, ResultsArrivingBehindTheCloseNoticeShowWithoutInput) {
    launch();
    click(300, 362);  // "System Info"
    wait_started("detector");
    park_pointer();
    ASSERT_TRUE(xvfb_.request_close(window_));
    const fixtures::Screenshot notice = new_dialog(std::nullopt, fixtures::Settle::Moving);

    // The report arrives: System Info comes up over the notice.
    open_gate();
    const fixtures::Screenshot info = new_dialog(notice);
    expect_settled(info, "system-info");
    expect_whole(info, "system-info");

    // A quick click on its "Close": the notice behind it shows again as it was.
    close_system_info(info);
    park_pointer();
    const fixtures::Screenshot notice_again = new_dialog(info);
    expect_settled(notice_again, "notice-again");
    // Found where nothing turns behind it, the notice's place shows the same in both pictures,
    // away from its rounded corners, through which the changed panel shows.
    auto place = dialog_bounds(notice_again);
    ASSERT_TRUE(place);
    place->left += 8;
    place->right -= 8;
    EXPECT_TRUE(pixels_in(notice_again, *place) == pixels_in(notice, *place))
        << "the notice did not come back as it was";
}

TEST_F(SettledWindow, AFailureReplacingTheCloseNoticeShowsWholeWithoutInput) {
    launch();
    click(300, 99);  // "Generate Script"
    wait_started("backend");
    park_pointer();
    ASSERT_TRUE(xvfb_.request_close(window_));
    const fixtures::Screenshot notice = new_dialog(std::nullopt, fixtures::Settle::Moving);

    open_gate();
    const fixtures::Screenshot failure = new_dialog(notice);
    expect_settled(failure, "failure");
    expect_whole(failure, "failure");
}

TEST_F(SettledWindow, AtTheMinimumSizeEveryDialogIsWhole) {
    launch();
    ASSERT_TRUE(xvfb_.run_tool("/usr/bin/xdotool", {"windowsize", window_, "420", "300"}));
    ASSERT_TRUE(picture([](const fixtures::Screenshot& s) { return s.width == 420; }));

    // "System Info" at the bottom: 28 high, 24 above the window's bottom edge.
    click(210, 262);
    wait_started("detector");
    park_pointer();
    open_gate();
    const fixtures::Screenshot info = new_dialog(std::nullopt);
    expect_whole(info, "narrow-system-info");
    close_system_info(info);

    // The licence notice from the badge of the credit row just above.
    click(18, 230);
    park_pointer();
    const fixtures::Screenshot notice = new_dialog(info);
    expect_whole(notice, "narrow-licence");
}

}  // namespace
