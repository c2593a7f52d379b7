// SPDX-License-Identifier: MIT
// The signal-processing and scoring folders stay plain C++: no file there reaches a Qt or QCoro
// header, directly or through the project headers it includes.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSrc = fs::path(VELSA_TEST_DATA_DIR) / ".." / ".." / "src";

bool isQtHeader(const std::string &name)
{
    static const std::regex qt(R"(^(Q[A-Za-z]|Qt[A-Za-z]*/|qcoro))");
    return std::regex_search(name, qt);
}

// Every Qt header `start` reaches, each with the chain of project headers that leads to it.
// Quoted includes resolve against `root` or the including file's folder; the walk does not
// enter `allowed` (project headers a file may reach Qt through).
std::vector<std::string> qtReach(const fs::path &root, const fs::path &start, const std::set<std::string> &allowed = {})
{
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::map<fs::path, fs::path> from{{start, {}}};
    std::vector<fs::path> todo{start};
    std::vector<std::string> found;
    while (!todo.empty()) {
        const fs::path file = todo.back();
        todo.pop_back();
        std::ifstream in(file);
        std::smatch m;
        for (std::string line; std::getline(in, line);) {
            if (!std::regex_search(line, m, include)) continue;
            const std::string name = m[2];
            if (isQtHeader(name)) {
                std::string chain = name;
                for (fs::path at = file; !at.empty(); at = from.at(at)) chain += " <- " + fs::relative(at, root).string();
                found.push_back(chain);
                continue;
            }
            if (m[1] != "\"" || allowed.count(name)) continue;
            for (const fs::path &base : {root, file.parent_path()}) {
                const fs::path candidate = (base / name).lexically_normal();
                if (!fs::exists(candidate)) continue;
                if (from.emplace(candidate, file).second) todo.push_back(candidate);
                break;
            }
        }
    }
    return found;
}

} // namespace

TEST(QtFreeFolders, SignalProcessingAndScoringFolders_ReachNoQtHeader)
{
    // The extractor fills the check-in record, which holds a QDateTime: its source may reach Qt
    // through that record, no header may.
    const std::set<std::string> recordForSources{"models/voice_signals.h"};
    const fs::path root = kSrc.lexically_normal();
    std::set<std::string> scanned;
    for (const char *folder : {"services/audio", "services/wellness", "services/patterns"}) {
        ASSERT_TRUE(fs::is_directory(root / folder)) << folder;
        for (const auto &entry : fs::recursive_directory_iterator(root / folder)) {
            const fs::path path = entry.path();
            if (path.extension() != ".h" && path.extension() != ".cpp") continue;
            scanned.insert(fs::relative(path, root).string());
            const auto reach = qtReach(root, path, path.extension() == ".cpp" ? recordForSources : std::set<std::string>{});
            for (const std::string &chain : reach) ADD_FAILURE() << chain;
        }
    }
    EXPECT_TRUE(scanned.count("services/wellness/extractors/acoustic_feature_extractor.h"));
    EXPECT_TRUE(scanned.count("services/patterns/stats/sample_stats.h"));
}

TEST(QtFreeFolders, QtReach_FollowsProjectHeadersAndStopsAtAllowedOnes)
{
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fs::create_directories(root / "pure");
    fs::create_directories(root / "models");
    std::ofstream(root / "pure" / "a.cpp") << "#include \"pure/a.h\"\n#include <vector>\n";
    std::ofstream(root / "pure" / "a.h") << "#pragma once\n#include \"b.h\"\n";
    std::ofstream(root / "pure" / "b.h") << "#pragma once\n  #  include \"models/record.h\"\n";
    std::ofstream(root / "models" / "record.h") << "#pragma once\n#include <QDateTime>\n#include <QtCore/qglobal.h>\n";
    std::ofstream(root / "pure" / "c.h") << "#pragma once\n#include <QCoroTask>\n#include <qcoro/core/qcorotask.h>\n";

    const auto reach = qtReach(root, root / "pure" / "a.cpp");
    ASSERT_EQ(reach.size(), 2u);
    EXPECT_EQ(reach.front(), "QDateTime <- models/record.h <- pure/b.h <- pure/a.h <- pure/a.cpp");
    EXPECT_TRUE(qtReach(root, root / "pure" / "a.cpp", {"models/record.h"}).empty());
    EXPECT_EQ(qtReach(root, root / "pure" / "c.h").size(), 2u);
}
