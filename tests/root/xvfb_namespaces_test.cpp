// X servers of tests in different mount namespaces: one of them sees another /tmp, so no file
// there can tell it which displays are taken, yet the two never share a display and each client
// reaches its own server.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <string>

#include "tests/fixtures/files.h"
#include "tests/fixtures/xvfb.h"

namespace {

using fixtures::in_ci;

TEST(XvfbNamespaces, ServersBehindDifferentTmpDirectoriesNeverShareADisplay) {
    fixtures::Xvfb outside;
    SOLVANE_START_XVFB(outside);
    auto marked = outside.run_tool("/usr/bin/xprop", {"-root", "-f", "_SOLVANE_PROBE", "8s", "-set",
                                                      "_SOLVANE_PROBE", "outside"});
    ASSERT_TRUE(marked) << marked.error();

    // This test process has a mount namespace of its own: the tmpfs hides the real /tmp from it
    // alone.
    ASSERT_EQ(::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777"), 0);
    {
        fixtures::Xvfb inside;
        ASSERT_EQ(inside.start(), "");
        EXPECT_NE(inside.display(), outside.display());
        auto probe = inside.run_tool("/usr/bin/xprop", {"-root", "_SOLVANE_PROBE"});
        ASSERT_TRUE(probe) << probe.error();
        EXPECT_EQ(*probe, "_SOLVANE_PROBE:  no such atom on any window.\n")
            << "a client reached the other server";
    }
    ASSERT_EQ(::umount2("/tmp", MNT_DETACH), 0);
    auto probe = outside.run_tool("/usr/bin/xprop", {"-root", "_SOLVANE_PROBE"});
    ASSERT_TRUE(probe) << probe.error();
    EXPECT_EQ(*probe, "_SOLVANE_PROBE(STRING) = \"outside\"\n");
}

}  // namespace
