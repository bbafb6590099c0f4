// Which payload image a setup build installs, depending on what lies around its executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gui/operations/install.h"
#include "tests/integration/backend_support.h"

namespace {

using backend_tests::Scratch;
using backend_tests::write_file;

// Builds a small tree for each case and checks which path payload_image returns for its bin
// folder. A maker function lays out the files, then the parameterised test compares the answer
// with the expected path. The shared copy wins when it is a regular file, directly or through a
// link; otherwise the path beside the executable is returned.
constexpr const char* shared_copy = "share/solvane/payload/Solvane-x86_64.AppImage";
constexpr const char* beside_copy = "bin/Solvane-x86_64.AppImage";

struct ChoiceCase {
    // Becomes part of the generated test name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    void (*make)(const Scratch& tree);
    const char* chosen;  // relative to the executable directory <tree>/bin
};

class PayloadChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(PayloadChoice, SharedCopyWhenItIsARegularFileElseBesideTheExecutable) {
    Scratch tree;
    std::filesystem::create_directories(tree / "bin");
    // Both parent folders exist before the maker runs, so in each case only the entry at the
    // image's own name differs.
    std::filesystem::create_directories(tree / "share/solvane/payload");
    GetParam().make(tree);
    // The comparison is by spelling and ".." stays in place: the shared choice is expected as
    // <tree>/bin/../share/solvane/payload/Solvane-x86_64.AppImage.
    EXPECT_EQ(operations::payload_image(tree / "bin"),
              tree / ("bin/" + std::string(GetParam().chosen)));
}

void both(const Scratch& tree) {
    write_file(tree / shared_copy, "shared");
    write_file(tree / beside_copy, "beside");
}
void only_beside(const Scratch& tree) { write_file(tree / beside_copy, "beside"); }
// With no image at all the path beside the executable is still returned, so a caller can't take
// the result as proof that the file exists.
void neither(const Scratch&) {}
void shared_is_link_to_file(const Scratch& tree) {
    write_file(tree / "elsewhere", "shared");
    std::filesystem::create_symlink(tree / "elsewhere", tree / shared_copy);
}
void shared_is_dangling_link(const Scratch& tree) {
    // The target is never created, so the link exists as an entry but leads to no regular file.
    std::filesystem::create_symlink(tree / "missing", tree / shared_copy);
}
void shared_is_directory(const Scratch& tree) {
    std::filesystem::create_directories(tree / shared_copy);
}

// Must stay in step with shared_copy: it is the same path with "../" in front, because it starts
// from bin.
constexpr const char* choose_shared = "../share/solvane/payload/Solvane-x86_64.AppImage";
constexpr const char* choose_beside = "Solvane-x86_64.AppImage";

INSTANTIATE_TEST_SUITE_P(
    Trees, PayloadChoice,
    ::testing::Values(ChoiceCase{"Both", both, choose_shared},
                      ChoiceCase{"OnlyBeside", only_beside, choose_beside},
                      ChoiceCase{"Neither", neither, choose_beside},
                      ChoiceCase{"SharedIsALinkToAFile", shared_is_link_to_file, choose_shared},
                      ChoiceCase{"SharedIsADanglingLink", shared_is_dangling_link, choose_beside},
                      ChoiceCase{"SharedIsADirectory", shared_is_directory, choose_beside}),
    [](const auto& generated) { return std::string(generated.param.name); });

}  // namespace
