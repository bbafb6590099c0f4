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
#include <vector>

#include "gui/widgets/credit_row.h"
#include "platform/fd.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/paths.h"
#include "tests/fixtures/window_controls.h"
#include "tests/fixtures/window_program.h"
#include "tests/fixtures/xvfb.h"

namespace {

using namespace std::chrono_literals;
using fixtures::in_ci;
using fixtures::Rgb;

// The dark theme's panel and popup fill, and the panel behind a dialog's dimming.
constexpr Rgb fill{45, 45, 45};
constexpr Rgb dimmed_fill{41, 41, 41};

std::vector<Rgb> pixels_in(const fixtures::Screenshot& shot, const fixtures::Box& b) {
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

    fixtures::WindowControls controls() {
        return fixtures::WindowControls(
            xvfb_, window_,
            fixtures::controls_file(fixtures::controls_directory(home_->path()), "solvane"), *app_);
    }
    void click(const fixtures::ControlQuery& control) {
        auto clicked = controls().click(control);
        ASSERT_TRUE(clicked) << clicked.error();
    }
    // The pointer rests in a corner, on the dimmed panel, where it changes nothing.
    void park_pointer(int corner = 0) {
        auto rested = controls().rest_pointer(corner);
        ASSERT_TRUE(rested) << rested.error();
    }

    template <class Ready>
    platform::Result<fixtures::Screenshot> picture(Ready ready) {
        return fixtures::wait_for_picture(xvfb_, window_, *app_, ready);
    }
    struct Dialog {
        fixtures::Screenshot picture;
        fixtures::ControlList controls;
        fixtures::Box box;
    };
    // The dialog titled `title` once the window lists it with other content than `before`, and
    // the first picture of it that differs from `before`'s: a still one, or while the window is
    // busy (its spinner turns) the first one.
    Dialog new_dialog(const std::string& title, const Dialog* before,
                      fixtures::Settle settle = fixtures::Settle::Still) {
        auto content = [&title](const fixtures::ControlList& list) {
            std::vector<std::string> names;
            for (const fixtures::ListedControl& control : list.within(title))
                names.push_back(control.name);
            return names;
        };
        auto listed = controls().wait_until([&](const fixtures::ControlList& list) {
            return list.find({title, "", "dialog"}) &&
                   (!before || content(list) != content(before->controls));
        });
        EXPECT_TRUE(listed) << "no new dialog \"" << title
                            << "\": " << (listed ? "" : listed.error());
        if (!listed) return {};
        auto shot = fixtures::wait_for_picture(
            xvfb_, window_, *app_,
            [&](const fixtures::Screenshot& s) {
                return s.at(2, s.height - 3) == dimmed_fill &&
                       (!before || s.rgb != before->picture.rgb);
            },
            settle);
        EXPECT_TRUE(shot) << "the new dialog was not drawn: " << (shot ? "" : shot.error());
        if (!shot) {
            auto last = xvfb_.screenshot(window_);
            if (last) keep(*last, "missing-dialog");
            return {};
        }
        const fixtures::Box box =
            fixtures::WindowControls::pixels(*listed, *listed->find({title, "", "dialog"}));
        return {std::move(*shot), std::move(*listed), box};
    }

    // Pointer moves bring frames; they must find nothing left to draw.
    void expect_settled(const fixtures::Screenshot& shot, const std::string& what) {
        park_pointer(1);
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
    void expect_whole(const Dialog& dialog, const std::string& what) {
        const fixtures::Box& b = dialog.box;
        EXPECT_GT(b.left, 0) << what;
        EXPECT_LT(b.right, dialog.picture.width - 1) << what;
        EXPECT_GT(b.top, 0) << what;
        EXPECT_LT(b.bottom, dialog.picture.height - 1) << what;
        for (int y = b.top + 12; y <= b.bottom - 12; ++y) {
            for (int x : {b.left + 4, b.left + 6, b.right - 6, b.right - 4})
                ASSERT_EQ(fixtures::to_string(dialog.picture.at(x, y)), fixtures::to_string(fill))
                    << what << ": content at " << x << "," << y;
        }
    }

    fixtures::Xvfb xvfb_;
    std::optional<platform::TempDir> home_;
    std::optional<platform::TempDir> app_dir_;
    std::optional<fixtures::WindowProgram> app_;
    std::string window_;
};

TEST_F(SettledWindow, ResultsArrivingBehindTheCloseNoticeShowWithoutInput) {
    launch();
    click({"System Info"});
    wait_started("detector");
    park_pointer();
    ASSERT_TRUE(xvfb_.request_close(window_));
    const Dialog notice = new_dialog("Message", nullptr, fixtures::Settle::Moving);

    // The report arrives: System Info comes up over the notice.
    open_gate();
    const Dialog info = new_dialog("System Info", &notice);
    expect_settled(info.picture, "system-info");
    expect_whole(info, "system-info");

    // A quick click on its "Close": the notice behind it shows again as it was.
    click({"Close", "System Info"});
    park_pointer();
    const Dialog notice_again = new_dialog("Message", &info);
    expect_settled(notice_again.picture, "notice-again");
    // Found where nothing turns behind it, the notice's place shows the same in both pictures,
    // away from its rounded corners, through which the changed panel shows.
    fixtures::Box place = notice_again.box;
    place.left += 8;
    place.right -= 8;
    EXPECT_TRUE(pixels_in(notice_again.picture, place) == pixels_in(notice.picture, place))
        << "the notice did not come back as it was";
}

TEST_F(SettledWindow, AFailureReplacingTheCloseNoticeShowsWholeWithoutInput) {
    launch();
    click({"Generate Script"});
    wait_started("backend");
    park_pointer();
    ASSERT_TRUE(xvfb_.request_close(window_));
    const Dialog notice = new_dialog("Message", nullptr, fixtures::Settle::Moving);

    open_gate();
    const Dialog failure = new_dialog("Message", &notice);
    expect_settled(failure.picture, "failure");
    expect_whole(failure, "failure");
}

TEST_F(SettledWindow, AtTheMinimumSizeEveryDialogIsWhole) {
    launch();
    ASSERT_TRUE(xvfb_.run_tool("/usr/bin/xdotool", {"windowsize", window_, "420", "300"}));
    ASSERT_TRUE(
        controls().wait_until([](const fixtures::ControlList& l) { return l.width == 420; }));

    click({"System Info"});
    wait_started("detector");
    park_pointer();
    open_gate();
    const Dialog info = new_dialog("System Info", nullptr);
    expect_whole(info, "narrow-system-info");
    click({"Close", "System Info"});

    // The licence notice from the badge of the credit row.
    click({std::string(gui::license_badge_label)});
    park_pointer();
    const Dialog notice = new_dialog("Message", &info);
    expect_whole(notice, "narrow-licence");
}

}  // namespace
