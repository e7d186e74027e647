#include "platform/foundation/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/foundation/file_manager.h"
#include "platform/foundation/random_source.h"

namespace foundation {

namespace {

// The folder that holds `file` ("." for a bare name).
std::string folderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path().string() : std::string(".");
}

constexpr size_t kRandomLetters = 6;
// A name taken by another writer is drawn again; 62^6 names make a second miss all but
// impossible, so running out means something else is wrong.
constexpr int kNameAttempts = 100;

std::string errorText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// "." + the name of `file` + ".": what every temporary file of ours beside it begins with.
std::string temporaryStem(const std::filesystem::path& file) {
    // Built piece by piece: GCC 12 misreads `"." + std::string` in an optimised build
    // (-Wrestrict).
    std::string stem = ".";
    stem += file.filename().string();
    stem += '.';
    return stem;
}

bool isTemporaryName(const std::string& name, const std::string& stem) {
    if (name.size() != stem.size() + kRandomLetters || name.compare(0, stem.size(), stem) != 0)
        return false;
    for (size_t i = stem.size(); i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

std::string randomLetters() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string letters;
    for (size_t i = 0; i < kRandomLetters; ++i)
        letters += kLetters[randomUniform(sizeof kLetters - 1)];
    return letters;
}

// A new temporary file beside `file`, open for writing; its descriptor and path, or -1.
// Made with `mode` itself, so that it is never open to more than the file will be.
int createTemporaryFile(const std::filesystem::path& file, mode_t mode, std::string& temp) {
    const std::string start = folderOf(file) + "/" + temporaryStem(file);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temp = start + randomLetters();
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

std::expected<void, std::string> replaceFileAtomically(const std::string& path,
                                                       std::string_view bytes,
                                                       std::optional<mode_t> mode,
                                                       RenameFunction rename) {
    const std::filesystem::path target(path);
    const std::string folder = folderOf(target);
    std::string temp;
    const int fd = createTemporaryFile(target, mode.value_or(0666), temp);
    if (fd < 0) return std::unexpected(errorText("cannot write in", folder));
    // The umask narrowed what the file was made with; a mode asked for is set as asked.
    const bool written =
        (!mode || ::fchmod(fd, *mode) == 0) && writeAllToDescriptor(fd, bytes) && ::fsync(fd) == 0;
    const std::string writeError = written ? "" : errorText("cannot write", temp);
    if (::close(fd) != 0 && written) {
        ::unlink(temp.c_str());
        return std::unexpected(errorText("cannot write", temp));
    }
    if (!written) {
        ::unlink(temp.c_str());
        return std::unexpected(writeError);
    }
    if ((rename ? rename : ::rename)(temp.c_str(), path.c_str()) != 0) {
        const std::string reason = errorText("cannot replace", path);
        ::unlink(temp.c_str());
        return std::unexpected(reason);
    }
    // The rename itself lasts once the folder is on the disk.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

void removeAbandonedTemporaryFiles(const std::string& path) {
    const std::filesystem::path file(path);
    const std::string stem = temporaryStem(file);
    const int folder = ::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    DIR* entries = ::fdopendir(folder);
    if (!entries) {
        ::close(folder);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        struct stat info {};
        if (isTemporaryName(name, stem) &&
            ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
            ::unlinkat(folder, name.c_str(), 0);
    }
    ::closedir(entries);
}

}  // namespace foundation
