/*
 * Creates and removes items under one root folder and, in a separate last pass, gives the created
 * ones fixed dates. Each successful creation appends the path and its date to a list, and
 * applyDates later works through that list. It has to run after the last change, because adding an
 * item to a folder updates that folder's modification time. System errors end in the error list
 * along with a false return, so a caller can go on and report them together.
 */
#include "generators/stage-demo-device/device_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace stage {

namespace {

// Dates move on by an odd step, so neighbours in a listing show different times.
constexpr time_t kDateStep = 3 * 3600 + 7 * 60 + 11;

// Each "/"-separated component of `relative`, as the path of that folder from the root.
std::vector<std::string> prefixes(const std::string& relative) {
    // For "a/b/c" the result is "a", "a/b" and "a/b/c", parents first, which is the order creation
    // needs. Empty components add no entry.
    std::vector<std::string> out;
    size_t at = 0;
    while (at < relative.size()) {
        size_t slash = relative.find('/', at);
        if (slash == std::string::npos) slash = relative.size();
        if (slash > at) out.push_back(relative.substr(0, slash));
        at = slash + 1;
    }
    return out;
}

}  // namespace

DeviceTree::DeviceTree(std::string root, time_t firstDate)
    : root_(std::move(root)), next_(firstDate) {}

std::string DeviceTree::path(const std::string& relative) const { return root_ + "/" + relative; }

bool DeviceTree::fail(const std::string& what, const std::string& relative, int error) {
    errors_.push_back(what + " " + path(relative) + ": " + std::strerror(error));
    return false;
}

void DeviceTree::record(const std::string& relative) {
    dated_.emplace_back(relative, next_);
    next_ += kDateStep;
}

bool DeviceTree::clear(const std::string& relative) {
    std::vector<std::string> folders = prefixes(relative);
    // A path without any component would name the root itself, so it is refused before something
    // is removed.
    if (folders.empty()) return fail("cannot clear", relative, EINVAL);
    // The last component is left out of the check: it is the item to remove, and it may itself be
    // a link.
    folders.pop_back();
    for (const std::string& folder : folders) {
        struct stat info {};
        if (lstat(path(folder).c_str(), &info) != 0) {
            if (errno == ENOENT) return true;  // nothing below it either
            return fail("cannot read", folder, errno);
        }
        if (S_ISLNK(info.st_mode)) {
            errors_.push_back("not replacing " + path(relative) + ": " + path(folder) +
                              " is a symbolic link");
            return false;
        }
        if (!S_ISDIR(info.st_mode)) return fail("not replacing below", folder, ENOTDIR);
    }
    // remove_all takes a link away itself and never descends through one.
    std::error_code error;
    std::filesystem::remove_all(path(relative), error);
    if (error) return fail("cannot remove", relative, error.value());
    return true;
}

bool DeviceTree::makeDirectory(const std::string& relative, mode_t mode) {
    std::string full = path(relative);
    if (mkdir(full.c_str(), mode) != 0) {
        struct stat info {};
        if (errno != EEXIST || lstat(full.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return fail("cannot make folder", relative, errno == EEXIST ? ENOTDIR : errno);
    }
    // mkdir applies the umask and leaves an existing folder's mode alone, so the mode is set
    // explicitly in both cases.
    if (chmod(full.c_str(), mode) != 0) return fail("cannot set mode of", relative, errno);
    record(relative);
    return true;
}

bool DeviceTree::ensureDirectories(const std::string& relative) {
    for (const std::string& folder : prefixes(relative)) {
        std::string full = path(folder);
        struct stat info {};
        // Whatever exists at this path is accepted here, whether it is a folder, a link or
        // something else.
        if (lstat(full.c_str(), &info) == 0) continue;
        if (mkdir(full.c_str(), 0755) != 0 && errno != EEXIST)
            return fail("cannot make folder", folder, errno);
    }
    return true;
}

bool DeviceTree::writeFile(const std::string& relative, std::string_view bytes, mode_t mode) {
    std::string full = path(relative);
    // The old item goes first because O_EXCL below insists on creating a new file, which also
    // keeps open from following a link at this path.
    if (unlink(full.c_str()) != 0 && errno != ENOENT)
        return fail("cannot replace", relative, errno);
    int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return fail("cannot create", relative, errno);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that makes no progress sets no errno, so EIO stands in for it and the loop
        // cannot spin forever.
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            close(fd);
            return fail("cannot write", relative, error);
        }
        done += static_cast<size_t>(n);
    }
    // The mode as asked, whatever the umask.
    if (fchmod(fd, mode) != 0) {
        int error = errno;
        close(fd);
        return fail("cannot set mode of", relative, error);
    }
    if (close(fd) != 0) return fail("cannot write", relative, errno);
    record(relative);
    return true;
}

bool DeviceTree::makeSymbolicLink(const std::string& relative, const std::string& target) {
    if (symlink(target.c_str(), path(relative).c_str()) != 0)
        return fail("cannot make link", relative, errno);
    record(relative);
    return true;
}

bool DeviceTree::applyDates() {
    bool ok = true;
    for (const auto& [relative, date] : dated_) {
        const timespec times[2] = {{date, 0}, {date, 0}};
        // The flag dates a symbolic link itself instead of its target. After a failure the
        // remaining items still get their dates.
        if (utimensat(AT_FDCWD, path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            ok = fail("cannot set the date of", relative, errno);
    }
    return ok;
}

}  // namespace stage
