// SPDX-License-Identifier: MIT
// How the source folders include each other: every include between folders points down the
// layers (developer tools, app, screens, ui and theme, services, data, platform, models, utils) and no folders include
// each other in a circle; the signal-processing and scoring folders stay plain C++, reaching no
// Qt or QCoro header directly or through the project headers they include.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSrc = fs::path(VELSA_TEST_FIXTURES_DIR) / ".." / ".." / "src";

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

// Layers from the top; a folder may include its own layer's folders and those below. The
// developer machinery sits above the app, so nothing the package ships can reach it.
const std::map<std::string, int> kLayers{
    {".", 9},
    {"devtools", 8},
    {"app", 7},
    {"pages", 6},
    {"insights", 6},
    {"onboarding", 6},
    {"resets", 6},
    {"widgets", 6},
    {"ui", 5},
    {"theme", 5},
    {"services", 4},
    {"data", 3},
    {"platform", 2},
    {"models", 1},
    {"utils", 0},
};

struct IncludeLine {
    std::string file;    // relative to the root
    std::string target;  // the included file, relative to the root
};

std::string folderOf(const std::string &file)
{
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

std::string layerOf(const std::string &folder) { return folder.substr(0, folder.find('/')); }

// Every quoted include of a project file from another folder (resolved against the root, then
// the including file's folder).
std::vector<IncludeLine> folderIncludes(const fs::path &root)
{
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<IncludeLine> lines;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const fs::path path = entry.path();
        if (path.extension() != ".h" && path.extension() != ".cpp") continue;
        const std::string file = fs::relative(path, root).generic_string();
        std::ifstream in(path);
        std::smatch m;
        for (std::string line; std::getline(in, line);) {
            if (!std::regex_search(line, m, include)) continue;
            for (const fs::path &base : {root, path.parent_path()}) {
                const fs::path candidate = (base / m[1].str()).lexically_normal();
                if (!fs::is_regular_file(candidate)) continue;
                const std::string target = fs::relative(candidate, root).generic_string();
                if (folderOf(target) != folderOf(file)) lines.push_back({file, target});
                break;
            }
        }
    }
    return lines;
}

// Groups of folders that include each other in a circle (strongly connected, two or more).
std::vector<std::vector<std::string>> folderCycles(const std::vector<IncludeLine> &lines)
{
    std::map<std::string, std::set<std::string>> edges;
    for (const IncludeLine &line : lines) edges[folderOf(line.file)].insert(folderOf(line.target));
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::vector<std::string>> cycles;
    int next = 0;
    std::function<void(const std::string &)> visit = [&](const std::string &v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        for (const std::string &w : edges[v]) {
            if (!index.count(w)) {
                visit(w);
                low[v] = std::min(low[v], low[w]);
            } else if (onStack.count(w)) {
                low[v] = std::min(low[v], index[w]);
            }
        }
        if (low[v] != index[v]) return;
        std::vector<std::string> group;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack.erase(w);
            group.push_back(w);
        } while (w != v);
        if (group.size() > 1) {
            std::sort(group.begin(), group.end());
            cycles.push_back(group);
        }
    };
    std::vector<std::string> folders;
    for (const auto &[from, to] : edges) folders.push_back(from);
    for (const std::string &folder : folders)
        if (!index.count(folder)) visit(folder);
    return cycles;
}

// "file -> target" for every include that points up the layers or leaves a folder of no layer.
std::vector<std::string> upwardIncludes(const std::vector<IncludeLine> &lines)
{
    std::vector<std::string> found;
    for (const IncludeLine &line : lines) {
        const auto from = kLayers.find(layerOf(folderOf(line.file)));
        const auto to = kLayers.find(layerOf(folderOf(line.target)));
        if (from == kLayers.end() || to == kLayers.end() || to->second > from->second)
            found.push_back(line.file + " -> " + line.target);
    }
    return found;
}

std::string joined(const std::vector<std::string> &parts)
{
    std::string out;
    for (const std::string &part : parts) out += (out.empty() ? "" : " <-> ") + part;
    return out;
}

} // namespace

TEST(QtFreeFolders, SignalProcessingAndScoringFolders_ReachNoQtHeader)
{
    // The extractor fills the check-in record, which holds a QDateTime: its source may reach Qt
    // through that record, no header may.
    const std::set<std::string> recordForSources{"models/voice_signals.h"};
    const fs::path root = kSrc.lexically_normal();
    std::set<std::string> scanned;
    for (const char *folder : {"utils/audio", "services/audio", "services/wellness", "services/patterns"}) {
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

TEST(IncludeGraph, SourceFolders_IncludeDownTheLayersWithoutACycle)
{
    const std::vector<IncludeLine> lines = folderIncludes(kSrc.lexically_normal());
    ASSERT_GT(lines.size(), 100u);
    for (const auto &cycle : folderCycles(lines)) ADD_FAILURE() << "folders in a circle: " << joined(cycle);
    for (const std::string &line : upwardIncludes(lines)) ADD_FAILURE() << "include up the layers: " << line;
}

TEST(IncludeGraph, Checks_FindCyclesAndUpwardEdgesInATree)
{
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    for (const char *folder : {"services/a", "services/b", "data", "utils", "extra"}) fs::create_directories(root / folder);
    const auto write = [&](const char *file, const std::string &text) { std::ofstream(root / file) << text; };
    write("services/a/x.h", "#pragma once\n#include \"services/b/y.h\"\n#include \"utils/u.h\"\n");
    write("services/b/y.h", "#pragma once\n#include \"../a/x.h\"\n");
    write("services/b/y.cpp", "#include \"y.h\"\n#include \"data/d.h\"\n#include \"services/b/missing.h\"\n");
    write("data/d.h", "#pragma once\n  # include \"services/a/x.h\"\n");
    write("utils/u.h", "#pragma once\n#include <vector>\n");
    write("extra/e.h", "#pragma once\n#include \"utils/u.h\"\n");

    const std::vector<IncludeLine> lines = folderIncludes(root);
    EXPECT_EQ(lines.size(), 6u);  // same-folder and missing files are not edges
    const auto cycles = folderCycles(lines);
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(joined(cycles[0]), "data <-> services/a <-> services/b");
    auto upward = upwardIncludes(lines);
    std::sort(upward.begin(), upward.end());
    EXPECT_EQ(upward, (std::vector<std::string>{"data/d.h -> services/a/x.h", "extra/e.h -> utils/u.h"}));
}
