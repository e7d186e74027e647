// quarvelhelper /bin/rm -rf PATH: removes the item at PATH, a folder with everything in it.
//
// It does that one thing and refuses every other argument list, so it can never be made to run
// another command, even when it is installed with more rights than its caller. The removal is
// done here rather than by starting rm: no other program and no environment take part, and the
// walk goes through directory descriptors (openat and unlinkat, folders opened with O_NOFOLLOW),
// so a symbolic link is removed as a link and never followed, also when one is swapped in for a
// folder while the removal runs.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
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

// `shownPath` names the item in messages; it is one string for the whole walk, grown and cut
// back a level at a time, so that a deep tree costs no copy per level.
bool removeEntry(int parentFd, const std::string& name, std::string& shownPath);

// Removes everything inside the open folder `folderFd`; goes on past failures so that as much
// as possible is gone, like rm -rf.
bool removeContents(int folderFd, std::string& shownPath) {
    int listFd = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    DIR* listing = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!listing) {
        reportFailure(shownPath, errno);
        if (listFd >= 0) close(listFd);
        return false;
    }
    std::vector<std::string> names;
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
    bool allRemoved = true;
    const size_t length = shownPath.size();
    for (const std::string& name : names) {
        shownPath.append("/").append(name);
        allRemoved = removeEntry(folderFd, name, shownPath) && allRemoved;
        shownPath.resize(length);
    }
    return allRemoved;
}

// Removes the entry `name` of the open folder `parentFd`: anything that is not a folder is
// unlinked as it is (a symbolic link included); a folder is emptied first.
bool removeEntry(int parentFd, const std::string& name, std::string& shownPath) {
    // A few rounds, for an entry that changes between a folder and something else meanwhile.
    for (int round = 0; round < 3; ++round) {
        if (unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
        int unlinkError = errno;
        // Linux answers EISDIR for a folder; POSIX allows EPERM.
        if (unlinkError != EISDIR && unlinkError != EPERM) {
            reportFailure(shownPath, unlinkError);
            return false;
        }
        int folderFd =
            openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd < 0) {
            int openError = errno;
            if (openError == ENOENT) return true;
            if (openError == ENOTDIR || openError == ELOOP) {
                // Not a folder (or no longer one): EPERM was the real answer, or it changed.
                if (unlinkError == EPERM) {
                    reportFailure(shownPath, EPERM);
                    return false;
                }
                continue;
            }
            // An empty folder that cannot be read can still be removed.
            if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
            reportFailure(shownPath, openError);
            return false;
        }
        bool emptied = removeContents(folderFd, shownPath);
        close(folderFd);
        if (!emptied) return false;
        if (unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
        if (errno != ENOTEMPTY && errno != EEXIST && errno != ENOTDIR) {
            reportFailure(shownPath, errno);
            return false;
        }
        // Something was added (or the folder was replaced) meanwhile: go again.
    }
    std::fprintf(stderr, "quarvelhelper: cannot remove %s: it keeps changing\n",
                 printable(shownPath).c_str());
    return false;
}

// Each folder level holds one descriptor: allow as deep a tree as the hard limit permits.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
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

    raiseOpenFileLimit();
    int parentFd = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        // No folder above it means no item: already gone, as rm -rf sees it.
        if (errno == ENOENT || errno == ENOTDIR) return 0;
        reportFailure(item, errno);
        return kRemovalFailed;
    }
    std::string shownPath = item;
    bool removed = removeEntry(parentFd, name, shownPath);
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
