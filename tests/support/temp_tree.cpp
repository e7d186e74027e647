/*
 * Makes a uniquely named folder under the system's temporary directory, fills it on request and
 * deletes it with its contents on destruction. The methods that write turn their relative argument
 * into an absolute path through path(), create missing parents and return that path, ready to hand
 * to a program under test. A folder, file or link that cannot be made is recorded as a non-fatal
 * test failure, so the caller still gets a path back.
 */
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

TempTree::TempTree() {
    std::string pattern = (fs::temp_directory_path() / "quarvel-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so afterwards `pattern` itself holds the real name.
    char* made = mkdtemp(pattern.data());
    if (!made) ADD_FAILURE() << "cannot make a scratch folder";
    root_ = pattern;
}

TempTree::~TempTree() {
    std::error_code ec;
    // Folders a test made unreadable must be opened again before they can be removed.
    for (auto it = fs::recursive_directory_iterator(
             root_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // chmod follows links, so links are skipped; otherwise a link out of the tree would change
        // the mode of its target.
        if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
    }
    // The iterator visits what is below the root but not the root itself.
    chmod(root_.c_str(), 0755);
    fs::remove_all(root_, ec);
}

std::string TempTree::path(std::string_view relative) const {
    return root_ + "/" + std::string(relative);
}

std::string TempTree::makeDirectory(std::string_view relative) {
    std::string p = path(relative);
    fs::create_directories(p);
    return p;
}

std::string TempTree::writeFile(std::string_view relative, std::string_view contents) {
    std::string p = path(relative);
    fs::create_directories(fs::path(p).parent_path());
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) {
        ADD_FAILURE() << "cannot write " << p;
        return p;
    }
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
    return p;
}

std::string TempTree::makeSymlink(std::string_view relative, std::string_view target) {
    std::string p = path(relative);
    fs::create_directories(fs::path(p).parent_path());
    if (symlink(std::string(target).c_str(), p.c_str()) != 0) ADD_FAILURE() << "cannot link " << p;
    return p;
}
