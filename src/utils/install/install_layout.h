// SPDX-License-Identifier: MIT
// Where the programs find what ships with them, relative to their own executable, so an install
// can live anywhere and the build tree keeps working as it is:
//   install     bin/velsa   share/velsa/ (models, audio, fonts)   lib/velsa/ (codec, ONNX Runtime)
//   build tree  src/velsa   assets/                               the build folder's top
// and the helper programs velsa-cli runs (libexec/velsa/ in an install, tools/ in the build
// tree), which find the rest as the programs in bin/ do.
// Each folder is the install's when it exists, else the build tree's; when neither exists, the
// install's (so a message names the place a user would look). Plain C++: the codec binding in
// utils/audio uses it.
#pragma once

#include <filesystem>
#include <string_view>

namespace InstallLayout {

// The folder of the running executable (/proc/self/exe); empty when it cannot be read.
std::filesystem::path executableDir();

// The shipped data folder for an executable in `exeDir`.
std::filesystem::path dataDirFor(const std::filesystem::path &exeDir);
// The private library `fileName` for an executable in `exeDir`.
std::filesystem::path privateLibraryFor(const std::filesystem::path &exeDir, std::string_view fileName);
// The helper program `fileName` for an executable in `exeDir`.
std::filesystem::path helperProgramFor(const std::filesystem::path &exeDir, std::string_view fileName);

// The same for the running executable.
std::filesystem::path dataDir();
std::filesystem::path privateLibrary(std::string_view fileName);
std::filesystem::path helperProgram(std::string_view fileName);

} // namespace InstallLayout
