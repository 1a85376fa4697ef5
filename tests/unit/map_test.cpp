// docs/hacking.md's layout, held to the tree: every folder under src/,
// tests/ and tools/ is in it, and every path it gives a row is a folder.
//
// A folder is in the layout when its path from the root, such as
// `src/platform/linux/`, begins a row of the layout table, or when the row
// of its parent folder names it, such as `linux/` in the row of
// `src/platform/`. Folders of test data count as any other (a reader
// looking for them needs the map as much); hidden ones (`.git`) do not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

const std::string map_file = "docs/hacking.md";
const std::string section = "## Layout";
const char *const mapped_roots[] = {"src", "tests", "tools"};

struct layout {
    std::set<std::string> rows;    // the paths that begin a row
    std::set<std::string> covered; // those and the folders their rows name
};

// The rows of the table under "## Layout": "| `PATH/` | what, `name/` |".
layout read_layout(const std::string &path) {
    std::ifstream in(path);
    layout found;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 3, "## ") == 0)
            inside = line == section;
        if (!inside || line.compare(0, 3, "| `") != 0)
            continue;
        const std::size_t end = line.find('`', 3);
        if (end == std::string::npos || line[end - 1] != '/')
            continue;
        const std::string row = line.substr(3, end - 3);
        found.rows.insert(row);
        found.covered.insert(row);
        // Every `name/` of one folder's name in the rest of the row.
        for (std::size_t open = line.find('`', end + 1); open != std::string::npos;) {
            const std::size_t close = line.find('`', open + 1);
            if (close == std::string::npos)
                break;
            const std::string name = line.substr(open + 1, close - open - 1);
            if (name.size() > 1 && name.back() == '/' && name.find('/') == name.size() - 1)
                found.covered.insert(row + name);
            open = line.find('`', close + 1);
        }
    }
    return found;
}

// Every folder under the roots, as "src/platform/linux/".
std::set<std::string> folders_of_the_tree(const std::filesystem::path &root) {
    std::set<std::string> folders;
    for (const char *top : mapped_roots) {
        folders.insert(std::string(top) + "/");
        for (auto it = std::filesystem::recursive_directory_iterator(root / top);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            if (!it->is_directory())
                continue;
            if (it->path().filename().string()[0] == '.') {
                it.disable_recursion_pending();
                continue;
            }
            folders.insert(std::filesystem::relative(it->path(), root).generic_string() + "/");
        }
    }
    return folders;
}

std::string listed(const std::set<std::string> &paths) {
    std::string list;
    for (const std::string &path : paths)
        list += "\n  " + path;
    return list;
}

bool under_a_mapped_root(const std::string &path) {
    for (const char *top : mapped_roots)
        if (path.compare(0, std::string(top).size() + 1, std::string(top) + "/") == 0)
            return true;
    return false;
}

} // namespace

TEST(Map, NamesEveryFolderOfTheTree) {
    const layout map = read_layout(SOURCE_DIR "/" + map_file);
    ASSERT_FALSE(map.rows.empty()) << map_file << " has no table under \"" << section << "\"";
    std::set<std::string> missing;
    for (const std::string &folder : folders_of_the_tree(SOURCE_DIR))
        if (!map.covered.count(folder))
            missing.insert(folder);
    EXPECT_TRUE(missing.empty()) << "folders missing from the layout of " << map_file
                                 << " (give each a row, or name it in its parent's row):"
                                 << listed(missing);
}

TEST(Map, NamesNoFolderThatIsGone) {
    const layout map = read_layout(SOURCE_DIR "/" + map_file);
    std::set<std::string> gone;
    for (const std::string &path : map.covered)
        if (under_a_mapped_root(path) &&
            !std::filesystem::is_directory(std::filesystem::path(SOURCE_DIR) / path))
            gone.insert(path);
    EXPECT_TRUE(gone.empty()) << "the layout of " << map_file
                              << " names folders the tree does not have:" << listed(gone);
}
