// quarvelhelper /bin/rm -rf PATH: removes the item at PATH, a folder with everything in it.
//
// It does that one thing and refuses every other argument list, so it can never be made to run
// another command, even when it is installed with more rights than its caller. The removal is
// done here rather than by starting rm: no other program and no environment take part, and the
// walk goes through directory descriptors (openat and unlinkat, folders opened with O_NOFOLLOW),
// so a symbolic link is removed as a link and never followed, also when one is swapped in for a
// folder while the removal runs. A tree of any depth is removed with a few descriptors.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kRemovalFailed = 1;
constexpr int kRefused = 2;

// `text` in double quotes on one line: control bytes, quotes and backslashes escaped.
std::string printable(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

int refuse(const std::string& why) {
    std::fprintf(stderr, "quarvelhelper: refused: %s (usage: quarvelhelper /bin/rm -rf /path)\n",
                 why.c_str());
    return kRefused;
}

void reportFailure(const std::string& shownPath, int error) {
    std::fprintf(stderr, "quarvelhelper: cannot remove %s: %s\n", printable(shownPath).c_str(),
                 std::strerror(error));
}

// The names in the open folder `folderFd`, without "." and ".."; false (reported) when it
// cannot be read.
bool listFolder(int folderFd, const std::string& shownPath, std::vector<std::string>& names) {
    int listFd = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR* listing = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!listing) {
        reportFailure(shownPath, errno);
        if (listFd >= 0) close(listFd);
        return false;
    }
    errno = 0;
    while (dirent* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    int readError = errno;
    closedir(listing);
    if (readError != 0) {
        reportFailure(shownPath, readError);
        return false;
    }
    return true;
}

bool sameItem(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A folder being emptied: its name in the folder above, which item it is, the names in it.
struct Level {
    std::string name;
    struct stat identity;
    std::vector<std::string> names;
    size_t next = 0;
    bool allRemoved = true;
    int round = 0;           // how often it was found filled again after being emptied
    size_t shownLength = 0;  // the length of shownPath naming this folder
};

// What became of one attempt to remove an entry of a folder.
enum class Step { removed, failed, isFolder, changed };

// Unlinks the entry `name` of `folderFd` when it is no folder (a symbolic link is unlinked as
// it is). A folder is opened without following a link: `isFolder`, its descriptor in
// `opened`. `changed` when the entry turned into something else between the two.
Step removeOrOpen(int folderFd, const std::string& name, const std::string& shownPath,
                  int& opened) {
    if (unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT) return Step::removed;
    int unlinkError = errno;
    // Linux answers EISDIR for a folder; POSIX allows EPERM.
    if (unlinkError != EISDIR && unlinkError != EPERM) {
        reportFailure(shownPath, unlinkError);
        return Step::failed;
    }
    opened = openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened >= 0) return Step::isFolder;
    int openError = errno;
    if (openError == ENOENT) return Step::removed;
    if (openError == ENOTDIR || openError == ELOOP) {
        // Not a folder (or no longer one): EPERM was the real answer, or it changed.
        if (unlinkError != EPERM) return Step::changed;
        reportFailure(shownPath, EPERM);
        return Step::failed;
    }
    // An empty folder that cannot be read can still be removed.
    if (unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return Step::removed;
    reportFailure(shownPath, openError);
    return Step::failed;
}

// Removes the entry `name` of the folder `topFd` with everything in it, and goes on past
// failures so that as much as possible is gone, like rm -rf. Whatever the depth, the walk holds
// the folder being emptied and `topFd` open (and briefly one more to list a folder): it climbs
// back through "..", and checks that it lands in the folder it came from, which still holds the
// one it left, so a folder moved away meanwhile stops the walk instead of leading elsewhere.
// `shownPath` names the item in messages; it is one string for the whole walk, grown and cut
// back a level at a time, so that a deep tree costs no copy per level.
bool removeItem(int topFd, const std::string& name, std::string& shownPath) {
    std::vector<Level> levels;
    int currentFd = topFd;  // the folder holding the entries being removed
    auto closeCurrent = [&] {
        if (currentFd != topFd) close(currentFd);
    };
    // Removes `entry` of the current folder, or descends into it when it is a folder; false
    // when it failed.
    auto begin = [&](const std::string& entry, int round) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            int opened = -1;
            Step step = removeOrOpen(currentFd, entry, shownPath, opened);
            if (step == Step::changed) continue;
            if (step != Step::isFolder) return step == Step::removed;
            Level level{entry, {}, {}, 0, true, round, shownPath.size()};
            bool listed = fstat(opened, &level.identity) == 0;
            if (!listed) reportFailure(shownPath, errno);
            listed = listed && listFolder(opened, shownPath, level.names);
            if (!listed) {
                close(opened);
                return false;
            }
            closeCurrent();
            currentFd = opened;
            levels.push_back(std::move(level));
            return true;
        }
        std::fprintf(stderr, "quarvelhelper: cannot remove %s: it keeps changing\n",
                     printable(shownPath).c_str());
        return false;
    };

    bool removed = begin(name, 0);
    while (!levels.empty()) {
        Level& level = levels.back();
        shownPath.resize(level.shownLength);
        if (level.next < level.names.size()) {
            const std::string& entry = level.names[level.next++];
            shownPath.append("/").append(entry);
            if (!begin(entry, 0)) level.allRemoved = false;
            continue;
        }
        // Every entry is done: climb to the folder above and remove this one from it.
        Level done = std::move(level);
        levels.pop_back();
        int aboveFd = topFd;
        if (!levels.empty()) {
            aboveFd = openat(currentFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat above {
            }, self{};
            if (aboveFd < 0 || fstat(aboveFd, &above) != 0 ||
                !sameItem(above, levels.back().identity) ||
                fstatat(aboveFd, done.name.c_str(), &self, AT_SYMLINK_NOFOLLOW) != 0 ||
                !sameItem(self, done.identity)) {
                std::fprintf(stderr, "quarvelhelper: cannot remove %s: it was moved meanwhile\n",
                             printable(shownPath).c_str());
                if (aboveFd >= 0) close(aboveFd);
                closeCurrent();
                return false;
            }
        }
        closeCurrent();
        currentFd = aboveFd;
        bool ok = done.allRemoved;
        if (ok && unlinkat(currentFd, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            if ((errno == ENOTEMPTY || errno == EEXIST) && done.round < 2) {
                // Something was put into it meanwhile: empty it again.
                const size_t depth = levels.size();
                ok = begin(done.name, done.round + 1);
                if (levels.size() > depth) continue;
            } else {
                reportFailure(shownPath, errno);
                ok = false;
            }
        }
        if (levels.empty())
            removed = ok;
        else if (!ok)
            levels.back().allRemoved = false;
    }
    closeCurrent();
    return removed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return refuse("expected 3 arguments, got " + std::to_string(argc - 1));
    std::string_view utility = argv[1];
    if (utility != "/bin/rm" && utility != "/usr/bin/rm")
        return refuse("the command must be /bin/rm, not " + printable(utility));
    if (std::string_view(argv[2]) != "-rf")
        return refuse("the option must be -rf, not " + printable(argv[2]));
    std::string path = argv[3];
    if (path.empty()) return refuse("the path is empty");
    if (path.front() != '/') return refuse("the path is not absolute: " + printable(path));

    // The item is the last component, never followed; trailing slashes do not change that.
    std::string item = path;
    while (!item.empty() && item.back() == '/') item.pop_back();
    if (item.empty()) return refuse("will not remove the root folder " + printable(path));
    size_t slash = item.rfind('/');
    std::string parent = slash == 0 ? "/" : item.substr(0, slash);
    std::string name = item.substr(slash + 1);
    // "/." and "/x/.." name the root folder or a folder above the item.
    if (name == "." || name == "..")
        return refuse("the path must not end in . or ..: " + printable(path));

    int parentFd = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        // No folder above it means no item: already gone, as rm -rf sees it.
        if (errno == ENOENT || errno == ENOTDIR) return 0;
        reportFailure(item, errno);
        return kRemovalFailed;
    }
    std::string shownPath = item;
    bool removed = removeItem(parentFd, name, shownPath);
    struct stat info {};
    bool stillThere = fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    close(parentFd);
    if (stillThere) {
        if (removed)
            std::fprintf(stderr, "quarvelhelper: %s is still there\n", printable(item).c_str());
        return kRemovalFailed;
    }
    return 0;
}
