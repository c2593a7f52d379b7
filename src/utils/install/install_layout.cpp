// SPDX-License-Identifier: MIT
#include "utils/install/install_layout.h"

#include <system_error>

// VELSA_DATA_FROM_BIN and VELSA_LIBS_FROM_BIN come from CMake: the install's data and library
// folders relative to its bin/ folder ("../share/velsa", "../lib/velsa").

namespace fs = std::filesystem;

namespace InstallLayout {

namespace {
// The installed candidate when it exists, else the build tree's when that exists, else the installed.
fs::path firstExisting(const fs::path &installed, const fs::path &buildTree)
{
    std::error_code ec;
    if (fs::exists(installed, ec)) return installed;
    if (fs::exists(buildTree, ec)) return buildTree;
    return installed;
}
} // namespace

fs::path executableDir()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

fs::path dataDirFor(const fs::path &exeDir)
{
    return firstExisting((exeDir / VELSA_DATA_FROM_BIN).lexically_normal(), (exeDir / "../assets").lexically_normal());
}

fs::path privateLibraryFor(const fs::path &exeDir, std::string_view fileName)
{
    return firstExisting((exeDir / VELSA_LIBS_FROM_BIN / fileName).lexically_normal(),
                         (exeDir / ".." / fileName).lexically_normal());
}

fs::path dataDir() { return dataDirFor(executableDir()); }

fs::path privateLibrary(std::string_view fileName) { return privateLibraryFor(executableDir(), fileName); }

} // namespace InstallLayout
