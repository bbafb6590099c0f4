// fingerprint::bus_call and the fprintd part of fingerprint::configured, against the real busctl
// and a python3-dbusmock fprintd on a private system bus.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "gui/fingerprint/fingerprint.h"
#include "platform/temp.h"
#include "tests/fixtures/fake_fprintd.h"

namespace {

// Checks the raw text that bus_call returns from busctl, and how configured_in combines the PAM
// files with fprintd's answers. A FprintdBus test first starts the mock with JSON that lists the
// fingers of each device and may make methods fail or hang; calls come after that. SetUp writes
// PAM files that pass, so the answer rests on fprintd unless a test overwrites them. The mock's
// call log then shows how far the search went, which a plain true or false would not.
constexpr const char* manager = "/net/reactivated/Fprint/Manager";
constexpr const char* manager_interface = "net.reactivated.Fprint.Manager";
constexpr const char* device_interface = "net.reactivated.Fprint.Device";

std::string device(int index) { return "/net/reactivated/Fprint/Device/" + std::to_string(index); }

// Moves on by one character after a match, so overlapping matches count as well: "aaa" contains
// "aa" twice.
size_t count(const std::string& text, const std::string& what) {
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

class FprintdBus : public testing::Test {
  protected:
    void SetUp() override {
        auto made = platform::TempDir::create("/tmp");
        ASSERT_TRUE(made) << made.error();
        pam_.emplace(std::move(*made));
        // This file merely includes the other one, so the module is found only if the include is
        // followed.
        std::ofstream(pam_->path() + "/sudo") << "@include common-auth\n";
        std::ofstream(pam_->path() + "/common-auth")
            << "auth [success=2 default=ignore] pam_fprintd.so max-tries=1 timeout=10\n"
               "auth [success=1 default=ignore] pam_unix.so nullok\n";
    }
    void start(const std::string& parameters) {
        std::string failure = fprintd_.start(parameters);
        ASSERT_EQ(failure, "");
    }
    bool configured() { return fingerprint::detail::configured_in(pam_->path()); }

    fixtures::NoSystemBus
        environment_;  // the process-wide bus address, set before any attempt runs
    std::optional<platform::TempDir> pam_;
    fixtures::FakeFprintd fprintd_;
};

TEST_F(FprintdBus, GetDevicesReplyAsBusctlPrintsIt) {
    start(R"({"devices": [[], ["right-index-finger", "left-thumb"]]})");
    auto reply = fingerprint::bus_call(manager, manager_interface, "GetDevices", {});
    ASSERT_TRUE(reply);
    // The reply is kept as printed: the type, the number of elements, the quoted elements and the
    // final newline. Code that parses it depends on this form.
    EXPECT_EQ(*reply,
              "ao 2 \"/net/reactivated/Fprint/Device/0\" \"/net/reactivated/Fprint/Device/1\"\n");
}

TEST_F(FprintdBus, ListEnrolledFingersWithAnEmptyUserName) {
    start(R"({"devices": [[], ["right-index-finger", "left-thumb"]]})");
    // busctl takes the signature first and then one value for each type in it, so "s" is followed
    // by a single string.
    auto none =
        fingerprint::bus_call(device(0), device_interface, "ListEnrolledFingers", {"s", ""});
    ASSERT_TRUE(none);
    // A device without fingers still gives a successful reply with a count of 0, which is
    // different from a failed call.
    EXPECT_EQ(*none, "as 0\n");
    auto two = fingerprint::bus_call(device(1), device_interface, "ListEnrolledFingers", {"s", ""});
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, "as 2 \"right-index-finger\" \"left-thumb\"\n");
    EXPECT_NE(fprintd_.call_log().find("ListEnrolledFingers \"\""), std::string::npos)
        << fprintd_.call_log();
}

TEST_F(FprintdBus, MethodErrorGivesNothing) {
    start(R"({"devices": [["right-index-finger"]], "fail": ["GetDevices"]})");
    EXPECT_FALSE(fingerprint::bus_call(manager, manager_interface, "GetDevices", {}));
    // An unknown object or method is an error reply as well.
    EXPECT_FALSE(
        fingerprint::bus_call(device(7), device_interface, "ListEnrolledFingers", {"s", ""}));
    EXPECT_FALSE(fingerprint::bus_call(manager, manager_interface, "NoSuchMethod", {}));
    // Arguments busctl cannot use: it fails before calling.
    EXPECT_FALSE(fingerprint::bus_call(device(0), device_interface, "ListEnrolledFingers", {"s"}));
}

TEST_F(FprintdBus, HangingServiceTimesOutAfterTwoSeconds) {
    start(R"({"devices": [["right-index-finger"]], "hang": ["GetDevices"], "hang_seconds": 20})");
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(fingerprint::bus_call(manager, manager_interface, "GetDevices", {}));
    auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the call really waited and did not fail at once. The upper one
    // leaves room for a slow machine but stays well below the 20 seconds of the hang.
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(FprintdNoBus, NothingWithoutASystemBus) {
    fixtures::NoSystemBus no_bus;
    EXPECT_FALSE(fingerprint::bus_call(manager, manager_interface, "GetDevices", {}));
}

TEST_F(FprintdBus, ConfiguredWhenOnlyTheSecondDeviceHasFingers) {
    start(R"({"devices": [[], ["right-index-finger", "left-thumb"]]})");
    EXPECT_TRUE(configured());
    std::string log = fprintd_.call_log();
    EXPECT_EQ(count(log, "GetDevices"), 1u) << log;
    // Both devices are asked: the first reply is empty and does not end the search.
    EXPECT_EQ(count(log, "ListEnrolledFingers"), 2u) << log;
}

TEST_F(FprintdBus, StopsAtTheFirstDeviceWithFingers) {
    start(R"({"devices": [["left-thumb"], ["right-index-finger"]]})");
    EXPECT_TRUE(configured());
    // The first device settles the answer, so the second one is not asked although it has fingers
    // too.
    EXPECT_EQ(count(fprintd_.call_log(), "ListEnrolledFingers"), 1u) << fprintd_.call_log();
}

TEST_F(FprintdBus, NotConfiguredWithoutDevices) {
    start(R"({"devices": []})");
    // Confirms that the mock answers properly with zero devices, so that the false below comes
    // from the empty list and not from a failed call.
    auto reply = fingerprint::bus_call(manager, manager_interface, "GetDevices", {});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, "ao 0\n");
    EXPECT_FALSE(configured());
    EXPECT_EQ(count(fprintd_.call_log(), "ListEnrolledFingers"), 0u);
}

TEST_F(FprintdBus, NotConfiguredWhenNoDeviceHasFingers) {
    start(R"({"devices": [[], []]})");
    EXPECT_FALSE(configured());
    EXPECT_EQ(count(fprintd_.call_log(), "ListEnrolledFingers"), 2u) << fprintd_.call_log();
}

TEST_F(FprintdBus, NotConfiguredWhenFprintdRaisesNoEnrolledPrints) {
    // The real fprintd answers an error rather than an empty list.
    start(R"({"devices": [[]], "no_prints_error": true})");
    // An error reply yields nothing here, and configured() must treat that like a device without
    // fingers.
    EXPECT_FALSE(
        fingerprint::bus_call(device(0), device_interface, "ListEnrolledFingers", {"s", ""}));
    EXPECT_FALSE(configured());
}

TEST_F(FprintdBus, NotConfiguredWhenGetDevicesFails) {
    // A finger is enrolled, so the failing method is the one thing that can make the answer false.
    start(R"({"devices": [["right-index-finger"]], "fail": ["GetDevices"]})");
    EXPECT_FALSE(configured());
}

TEST_F(FprintdBus, NotConfiguredWhenListEnrolledFingersFails) {
    start(R"({"devices": [["right-index-finger"]], "fail": ["ListEnrolledFingers"]})");
    EXPECT_FALSE(configured());
}

TEST_F(FprintdBus, NotConfiguredWhenTheServiceHangs) {
    // The hang is in the second step, so the device list arrives normally and the time limit has
    // to hold for the later call too.
    start(
        R"({"devices": [["right-index-finger"]], "hang": ["ListEnrolledFingers"], "hang_seconds": 20})");
    EXPECT_FALSE(configured());
}

TEST_F(FprintdBus, OnlyTheFirst16DevicesAreExamined) {
    std::string devices;
    // Sixteen empty devices take indexes 0 to 15, so the one with a finger has index 16 and lies
    // just past the limit. Each piece ends in a comma, which keeps the joined list valid JSON.
    for (int i = 0; i < 16; ++i) devices += "[], ";
    start(R"({"devices": [)" + devices + R"(["right-index-finger"]]})");
    EXPECT_FALSE(configured());
    EXPECT_EQ(count(fprintd_.call_log(), "ListEnrolledFingers"), 16u);
}

TEST_F(FprintdBus, TheSixteenthDeviceStillCounts) {
    std::string devices;
    // One fewer than above: the finger is now on index 15, the last device that is examined.
    for (int i = 0; i < 15; ++i) devices += "[], ";
    start(R"({"devices": [)" + devices + R"(["right-index-finger"]]})");
    EXPECT_TRUE(configured());
}

TEST_F(FprintdBus, NotConfiguredWithoutThePamModuleAndFprintdIsNotAsked) {
    start(R"({"devices": [["right-index-finger"]]})");
    // Replaces the text from SetUp. The sudo file still includes this one, so the search runs as
    // before but finds no fingerprint module.
    std::ofstream(pam_->path() + "/common-auth", std::ios::trunc) << "auth required pam_unix.so\n";
    EXPECT_FALSE(configured());
    // An empty log shows that the PAM check comes first and spares the bus calls.
    EXPECT_EQ(fprintd_.call_log(), "");
}

TEST(FprintdNoBus, NotConfiguredWithoutASystemBus) {
    auto pam = platform::TempDir::create("/tmp");
    ASSERT_TRUE(pam) << pam.error();
    // The module is named directly, so the PAM check passes and the missing bus decides the
    // result.
    std::ofstream(pam->path() + "/sudo") << "auth sufficient pam_fprintd.so\n";
    fixtures::NoSystemBus no_bus;
    EXPECT_FALSE(fingerprint::detail::configured_in(pam->path()));
}

}  // namespace
