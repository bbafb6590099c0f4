// The anchors seen from a real executable in a throwaway tree (run_operation locations).
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>

#include "tests/integration/operations_support.h"

namespace {

using namespace operations_support;

// Runs the fixture program with "locations" and turns its output into a map from name to value,
// which the tests compare with paths worked out from the tree. The program runs from a throwaway
// tree, so its anchors follow from where its own executable lies and from the environment passed
// in. Values arrive hex-encoded, which keeps a path with spaces in one word.
std::map<std::string, std::string> locations(
    const std::string& program, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    std::string lines;
    run_operation(program, {"locations"}, env, {}, &lines);
    std::map<std::string, std::string> result;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string name, first, second;
        words >> name >> first >> second;
        // A line of two words, "name <hex>", is a bare value and is only decoded. With three,
        // "name ok <hex>", the status stays in front of the decoded text. A lone "ok" or "fail" is
        // kept as a status with an empty value and not decoded as hex.
        result[name] = second.empty() && first != "ok" && first != "fail"
                           ? unhex(first)
                           : first + " " + unhex(second);
    }
    return result;
}

TEST(OperationsLocations, AnchorsBesideTheExecutableNotNormalised) {
    AppTree tree{false, "opt/x/bin"};
    auto found = locations(tree.runner(), {{"HOME", "/home/someone"}});
    std::string bin = *platform::canonical_path(tree.bin());
    // Looking up a name that was not printed adds an empty string, so a missing line shows as a
    // failed comparison.
    EXPECT_EQ(found["executable_directory"], "ok " + bin);
    // The two steps up are appended and not resolved: <root>/opt/x/bin gives
    // <root>/opt/x/bin/../.., which leads to <root>/opt.
    EXPECT_EQ(found["application_root"], "ok " + bin + "/../..");
    EXPECT_EQ(found["data"], "ok /home/someone/.local/share");
    EXPECT_EQ(found["config"], "ok /home/someone/.config");
    EXPECT_EQ(found["update_script_file"],
              "ok /home/someone/.local/share/solvane/update-script-output.sh");
}

TEST(OperationsLocations, ALinkToTheProgramFindsTheAnchorsBesideItsTarget) {
    AppTree tree{false};
    ScratchDir elsewhere;
    std::string link = elsewhere / "linked-program";
    // The link lies outside the tree, so anchors taken from the path used to start the program
    // would point into the other folder and fail the checks below.
    ASSERT_EQ(::symlink(tree.runner().c_str(), link.c_str()), 0);
    auto found = locations(link);
    std::string bin = *platform::canonical_path(tree.bin());
    EXPECT_EQ(found["executable_directory"], "ok " + bin);
    EXPECT_EQ(found["application_root"], "ok " + bin + "/../..");
    // Neither XDG_DATA_HOME nor HOME: the account's home directory.
    const std::string account_home = ::getpwuid(::getuid())->pw_dir;
    EXPECT_EQ(found["data"], "ok " + account_home + "/.local/share");
    EXPECT_EQ(found["update_script_file"],
              "ok " + account_home + "/.local/share/solvane/update-script-output.sh");
}

}  // namespace
