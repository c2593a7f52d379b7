// SPDX-License-Identifier: MIT
#include "utils/install/install_layout.h"

#include "support/case_names.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// Builds small folder trees in a temporary directory and checks where InstallLayout looks for
// data, private libraries and helper programs. The lookups are given the folder of the calling
// program, so one tree can be asked from several places without running anything in it. An install
// wins over a build tree, and with neither present the install's path is returned although nothing
// is there. The last test asks about the running test program itself.
struct LayoutCase {
    const char *name;
    bool installed;  // share/velsa/ and lib/velsa/ beside bin/
    bool buildTree;  // assets/ and the library at the top
    // Both expected paths are relative to the top folder, not to bin/.
    const char *data;
    const char *library;
};

VELSA_PRINT_CASE_NAME(LayoutCase)

class InstallLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(InstallLayoutTest, Folders_PreferTheInstall_ThenTheBuildTree_ElseNameTheInstall)
{
    const LayoutCase &c = GetParam();
    QTemporaryDir dir;
    const fs::path top = dir.path().toStdString();
    fs::create_directories(top / "bin");
    // The two layouts are made independently, so a case can have both or neither; bin/ exists in
    // each.
    if (c.installed) {
        fs::create_directories(top / "share/velsa");
        fs::create_directories(top / "lib/velsa");
        std::ofstream(top / "lib/velsa/libvelsa_opus.so.1") << "x";
    }
    if (c.buildTree) {
        fs::create_directories(top / "assets");
        std::ofstream(top / "libvelsa_opus.so.1") << "x";
    }
    // Paths compare by their text, so a result such as bin/../share/velsa would fail even though
    // it leads to the same folder.
    EXPECT_EQ(InstallLayout::dataDirFor(top / "bin"), top / c.data);
    EXPECT_EQ(InstallLayout::privateLibraryFor(top / "bin", "libvelsa_opus.so.1"), top / c.library);
}

// The "both" case fixes the precedence, and "neither" the path that is named when nothing is
// found.
INSTANTIATE_TEST_SUITE_P(Layouts, InstallLayoutTest,
                         testing::Values(LayoutCase{"installed", true, false, "share/velsa", "lib/velsa/libvelsa_opus.so.1"},
                                         LayoutCase{"buildTree", false, true, "assets", "libvelsa_opus.so.1"},
                                         LayoutCase{"both", true, true, "share/velsa", "lib/velsa/libvelsa_opus.so.1"},
                                         LayoutCase{"neither", false, false, "share/velsa", "lib/velsa/libvelsa_opus.so.1"}),
                         CaseName());

TEST(InstallLayout, HelperPrograms_FoundBesideTheirCaller_AndFindingWhatItFinds)
{
    QTemporaryDir dir;
    const fs::path top = dir.path().toStdString();
    // An install: the helper in libexec/velsa/ finds the data and libraries of bin/.
    fs::create_directories(top / "install/bin");
    // This folder lies two levels below the top of the install while bin/ lies one, so the lookups
    // must reach the same share/ and lib/ from either depth.
    fs::create_directories(top / "install/libexec/velsa");
    fs::create_directories(top / "install/share/velsa");
    fs::create_directories(top / "install/lib/velsa");
    std::ofstream(top / "install/libexec/velsa/velsa-cli-ui") << "x";
    std::ofstream(top / "install/lib/velsa/libvelsa_opus.so.1") << "x";
    EXPECT_EQ(InstallLayout::helperProgramFor(top / "install/bin", "velsa-cli-ui"), top / "install/libexec/velsa/velsa-cli-ui");
    EXPECT_EQ(InstallLayout::dataDirFor(top / "install/libexec/velsa"), top / "install/share/velsa");
    EXPECT_EQ(InstallLayout::privateLibraryFor(top / "install/libexec/velsa", "libvelsa_opus.so.1"),
              top / "install/lib/velsa/libvelsa_opus.so.1");
    // The build tree: the helper beside the developer velsa-cli, for it and the one installed.
    fs::create_directories(top / "build/tools");
    // Holds no helper of its own, so the lookup from here has to find the one in the neighbouring
    // tools/.
    fs::create_directories(top / "build/dist");
    std::ofstream(top / "build/tools/velsa-cli-ui") << "x";
    EXPECT_EQ(InstallLayout::helperProgramFor(top / "build/tools", "velsa-cli-ui"), top / "build/tools/velsa-cli-ui");
    EXPECT_EQ(InstallLayout::helperProgramFor(top / "build/dist", "velsa-cli-ui"), top / "build/tools/velsa-cli-ui");
    // Neither: the install's place is named.
    EXPECT_EQ(InstallLayout::helperProgramFor(top / "bin", "velsa-cli-ui"), top / "libexec/velsa/velsa-cli-ui");
}

TEST(InstallLayout, RunningFromTheBuildTree_FindsItsAssetsAndCodecLibrary)
{
    // Both sides are made canonical, so links and ".." do not matter; a path that does not exist
    // throws.
    EXPECT_EQ(fs::canonical(InstallLayout::dataDir()), fs::canonical(VELSA_ASSETS_DIR));
    const fs::path library = InstallLayout::privateLibrary("libvelsa_opus.so.1");
    ASSERT_TRUE(fs::exists(library)) << library;
    // Only the folder is resolved, not the library, so a library that is a link to another file is
    // still judged by where the link lies.
    EXPECT_EQ(fs::canonical(library.parent_path()), fs::canonical(VELSA_BINARY_DIR));
}

} // namespace
