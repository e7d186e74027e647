/*
 * Wraps the system's file calls for metadata, directory listings and content, and reports failure
 * through return values. Both listing functions share one template and differ only in the
 * container it fills. Reads by path go through one opener that accepts only regular files; the
 * bytes are then gathered up to a limit or handed on in blocks, and the descriptor is closed
 * before returning. A descriptor passed in by the caller stays open.
 */
#include "platform/foundation/file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace foundation {

namespace {

std::string_view fileTypeOfMode(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFDIR:
            return NSFileTypeDirectory;
        case S_IFREG:
            return NSFileTypeRegular;
        case S_IFLNK:
            return NSFileTypeSymbolicLink;
        case S_IFSOCK:
            return NSFileTypeSocket;
        case S_IFCHR:
            return NSFileTypeCharacterSpecial;
        case S_IFBLK:
            return NSFileTypeBlockSpecial;
        default:
            return NSFileTypeUnknown;
    }
}

timespec toTimespec(const statx_timestamp& t) {
    timespec ts{};
    ts.tv_sec = t.tv_sec;
    ts.tv_nsec = t.tv_nsec;
    return ts;
}

}  // namespace

std::optional<FileAttributes> attributesOfItemAtPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    struct statx st {};
    const unsigned mask =
        STATX_TYPE | STATX_MODE | STATX_UID | STATX_SIZE | STATX_MTIME | STATX_BTIME;
    // AT_NO_AUTOMOUNT keeps a mere look at an automount point from mounting it.
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &st) != 0)
        return std::nullopt;
    FileAttributes a;
    a.fileType = fileTypeOfMode(st.stx_mode);
    a.size = static_cast<int64_t>(st.stx_size);
    a.ownerAccountID = st.stx_uid;
    // The mask drops the file type bits but keeps setuid, setgid and sticky: mode 0104755 becomes
    // 04755.
    a.posixPermissions = static_cast<uint16_t>(st.stx_mode & 07777);
    a.modificationDate = toTimespec(st.stx_mtime);
    // The kernel sets STATX_BTIME in the returned mask only when it filled the birth time in, so
    // the field is not used without that check.
    a.creationDate = (st.stx_mask & STATX_BTIME) ? toTimespec(st.stx_btime) : a.modificationDate;
    return a;
}

namespace {

// The directory's names in a list of type Names (anything with push_back of a name), or the
// reason they could not be read.
template <class Names>
std::expected<Names, std::string> readDirectory(const std::string& path) {
    if (path.empty()) return std::unexpected(std::string("empty path"));
    DIR* dir = opendir(path.c_str());
    if (!dir) return std::unexpected(std::string(std::strerror(errno)));
    Names names;
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared here and again after push_back, whose allocation may change it.
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        const char* n = entry->d_name;
        // Only "." and ".." are skipped; other hidden names such as ".profile" stay in the list.
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        names.push_back(n);
        errno = 0;
    }
    // Saved first because closedir may overwrite errno.
    const int readError = errno;
    closedir(dir);
    if (readError != 0) return std::unexpected(std::string(std::strerror(readError)));
    return names;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> contentsOfDirectoryAtPath(
    const std::string& path) {
    return readDirectory<std::vector<std::string>>(path);
}

std::expected<DirectoryNames, std::string> namesInDirectoryAtPath(const std::string& path) {
    return readDirectory<DirectoryNames>(path);
}

bool fileExistsAtPath(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool isExecutableFileAtPath(const std::string& path) {
    struct stat st {};
    // Directories are ruled out because their execute bit means permission to search, which access
    // would accept.
    if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return access(path.c_str(), X_OK) == 0;
}

namespace {

// Opens `path` for reading when it is a regular file (never blocking on a FIFO or a device),
// filling `st`; -1 for anything else.
int openRegularFile(const std::string& path, struct stat& st) {
    if (path.empty()) return -1;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    // The type is checked on the open descriptor, so the file tested is the one later read even if
    // the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

FileContents readRegularFile(const std::string& path, size_t limit) {
    struct stat st {};
    const int fd = openRegularFile(path, st);
    if (fd < 0) return {};
    FileContents out = readOpenFile(fd, limit);
    close(fd);
    return out;
}

FileContents readOpenFile(int fd, size_t limit) {
    FileContents out;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return out;
    // The smaller of limit and file size: a 10-byte file with limit 4 asks for 4 bytes.
    size_t want = limit;
    if (st.st_size >= 0 && static_cast<uint64_t>(st.st_size) < limit)
        want = static_cast<size_t>(st.st_size);
    out.bytes.resize(want);
    size_t have = 0;
    while (have < want) {
        ssize_t n = read(fd, out.bytes.data() + have, want - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A failed read discards what was gathered, and ok stays false.
            out.bytes.clear();
            return out;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    out.bytes.resize(have);
    // A file that grew since fstat, or is larger than the limit.
    if (have == limit) {
        // With limit 4, a 4-byte file gives 0 here and a 5-byte file gives 1, which marks it
        // truncated. The probe moves the descriptor one byte further.
        char probe;
        ssize_t n;
        do n = read(fd, &probe, 1);
        while (n < 0 && errno == EINTR);
        out.truncated = n > 0;
    }
    out.ok = true;
    return out;
}

bool readRegularFileInBlocks(const std::string& path,
                             const std::function<bool(std::string_view block)>& eachBlock) {
    struct stat st {};
    int fd = openRegularFile(path, st);
    if (fd < 0) return false;
    bool ok = true;
    std::string block(64u << 10, '\0');
    while (ok) {
        ssize_t n = read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // The block is overwritten by the next read, so the view is valid only during this call.
        ok = eachBlock(std::string_view(block.data(), static_cast<size_t>(n)));
    }
    close(fd);
    return ok;
}

bool writeAllToDescriptor(int fd, std::string_view bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        // A write may take only part: if 6 of 10 bytes go out, the next call starts at offset 6
        // with 4 left.
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace foundation
