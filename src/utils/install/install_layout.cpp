// SPDX-License-Identifier: MIT
#include "utils/install/install_layout.h"

#include <system_error>

// VELSA_DATA_FROM_BIN, VELSA_LIBS_FROM_BIN and VELSA_HELPERS_FROM_BIN come from CMake: the
// install's data, library and helper-program folders relative to its bin/ folder
// ("../share/velsa", "../lib/velsa", "../libexec/velsa"); VELSA_BIN_FROM_HELPERS the way back.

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

// The folder the other folders are found from: `exeDir`, or the install's bin/ for a helper
// program in the install's helper folder.
fs::path programDirFor(const fs::path &exeDir)
{
    const fs::path bin = (exeDir / VELSA_BIN_FROM_HELPERS).lexically_normal();
    return (bin / VELSA_HELPERS_FROM_BIN).lexically_normal() == exeDir.lexically_normal() ? bin : exeDir;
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
    const fs::path bin = programDirFor(exeDir);
    return firstExisting((bin / VELSA_DATA_FROM_BIN).lexically_normal(), (bin / "../assets").lexically_normal());
}

fs::path privateLibraryFor(const fs::path &exeDir, std::string_view fileName)
{
    const fs::path bin = programDirFor(exeDir);
    return firstExisting((bin / VELSA_LIBS_FROM_BIN / fileName).lexically_normal(),
                         (bin / ".." / fileName).lexically_normal());
}

fs::path helperProgramFor(const fs::path &exeDir, std::string_view fileName)
{
    const fs::path bin = programDirFor(exeDir);
    return firstExisting((bin / VELSA_HELPERS_FROM_BIN / fileName).lexically_normal(),
                         (bin / "../tools" / fileName).lexically_normal());
}

fs::path dataDir() { return dataDirFor(executableDir()); }

fs::path privateLibrary(std::string_view fileName) { return privateLibraryFor(executableDir(), fileName); }

fs::path helperProgram(std::string_view fileName) { return helperProgramFor(executableDir(), fileName); }

} // namespace InstallLayout
