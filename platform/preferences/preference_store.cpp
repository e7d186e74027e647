#include "platform/preferences/preference_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

#include "platform/foundation/device_root.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/property_list_guard.h"

namespace preferences {

namespace {

constexpr const char* kPreferencesFolder = "/var/mobile/Library/Preferences/";
constexpr size_t kLargestFile = 64u << 20;
constexpr const char kBinaryMagic[] = "bplist00";

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, PlistFree>;

// libplist's tree of bytes that it can read without harm, or null.
Node parse(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max() ||
        foundation::measurePropertyList(bytes).hazard != foundation::PlistHazard::None)
        return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
    return Node(root);
}

// The value as a libplist node, made by foundation's writer so that values are written one way.
Node nodeOf(const std::string& key, const foundation::PlistValue& value) {
    Node dictionary = parse(foundation::binaryPropertyListFromDictionary({{key, value}}));
    plist_t item = dictionary ? plist_dict_get_item(dictionary.get(), key.c_str()) : nullptr;
    return Node(item ? plist_copy(item) : nullptr);
}

std::string serialise(plist_t root, bool binary) {
    char* bytes = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(root, &bytes, &length);
    else
        plist_to_xml(root, &bytes, &length);
    std::string out(bytes ? bytes : "", bytes ? length : 0);
    if (binary)
        plist_to_bin_free(bytes);
    else
        plist_to_xml_free(bytes);
    return out;
}

std::string errorText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// The name of a temporary file of ours beside `file`: "." + its name + "." + the six letters or
// digits mkostemp puts in place of XXXXXX.
std::string temporaryPattern(const std::filesystem::path& file) {
    // Built piece by piece: GCC 12 misreads `"." + std::string` in an optimised build
    // (-Wrestrict).
    std::string pattern = ".";
    pattern += file.filename().string();
    pattern += ".XXXXXX";
    return pattern;
}

bool isTemporaryName(const std::string& name, const std::string& pattern) {
    const size_t stem = pattern.size() - 6;
    if (name.size() != pattern.size() || name.compare(0, stem, pattern, 0, stem) != 0) return false;
    for (size_t i = stem; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// Holds the lock file beside a preferences file ("." + its name + ".lock") exclusively, so that
// the read, change and write of a store happen as one step across processes. The lock file
// stays: removing it would let two writers hold locks on two different files.
class WriterLock {
  public:
    explicit WriterLock(const std::filesystem::path& file) {
        const std::string path =
            file.parent_path().string() + "/." + file.filename().string() + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0) {
            error_ = errorText("cannot open the lock", path);
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            error_ = errorText("cannot lock", path);
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~WriterLock() {
        if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    const std::string& error() const { return error_; }

  private:
    int fd_ = -1;
    std::string error_;
};

// Removes the temporary files a writer killed mid-store left beside `file`. Called with the lock
// held: every writer makes its temporary file only while it holds the lock, so each one found now
// belongs to a writer that is gone. Only regular files of this user named exactly as ours go.
void removeStaleTemporaryFiles(const std::filesystem::path& file) {
    const std::string pattern = temporaryPattern(file);
    const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    DIR* entries = ::fdopendir(folder);
    if (!entries) {
        ::close(folder);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        struct stat info {};
        if (isTemporaryName(name, pattern) &&
            ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
            ::unlinkat(folder, name.c_str(), 0);
    }
    ::closedir(entries);
}

// Writes `bytes` as the file at `path` through a flushed temporary file beside it.
std::expected<void, std::string> replaceFile(const std::string& path, const std::string& bytes,
                                             mode_t mode, RenameFunction rename) {
    const std::filesystem::path target(path);
    const std::string folder = target.parent_path().string();
    std::string temp = folder + "/" + temporaryPattern(target);
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(errorText("cannot write in", folder));
    const bool written =
        ::fchmod(fd, mode) == 0 && foundation::writeAllToDescriptor(fd, bytes) && ::fsync(fd) == 0;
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

}  // namespace

std::string preferencesFilePathForDomain(const std::string& domain) {
    if (domain.empty() || domain == "." || domain == ".." ||
        domain.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return "";
    return foundation::devicePath(kPreferencesFolder + domain + ".plist");
}

std::optional<foundation::PlistValue> readPreferenceValue(const std::string& domain,
                                                          const std::string& key) {
    const std::string path = preferencesFilePathForDomain(domain);
    if (path.empty()) return std::nullopt;
    auto dictionary = foundation::dictionaryWithContentsOfFile(path);
    if (!dictionary) return std::nullopt;
    auto found = dictionary->find(key);
    if (found == dictionary->end()) return std::nullopt;
    return found->second;
}

std::expected<void, std::string> storePreferenceValue(const std::string& domain,
                                                      const std::string& key,
                                                      const foundation::PlistValue& value,
                                                      RenameFunction rename) {
    const std::string path = preferencesFilePathForDomain(domain);
    if (path.empty()) return std::unexpected("the domain \"" + domain + "\" names no file");
    if (key.empty() || key.find('\0') != std::string::npos)
        return std::unexpected(std::string("a preference key is empty or holds a NUL byte"));
    Node item = nodeOf(key, value);
    if (!item) return std::unexpected("cannot store the value of " + key);

    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error) return std::unexpected("cannot make the folder of " + path + ": " + error.message());

    // Another writer's store lands whole before this one reads the file, so neither is lost.
    const WriterLock lock{std::filesystem::path(path)};
    if (!lock.error().empty()) return std::unexpected(lock.error());
    removeStaleTemporaryFiles(path);

    // The old file's keys, form and permissions, when it holds a dictionary.
    mode_t mode = 0644;
    bool binary = false;
    Node root;
    const foundation::FileContents old = foundation::readRegularFile(path, kLargestFile + 1);
    if (old.ok && old.bytes.size() <= kLargestFile) {
        root = parse(old.bytes);
        if (root && plist_get_node_type(root.get()) != PLIST_DICT) root.reset();
        binary = root && old.bytes.rfind(kBinaryMagic, 0) == 0;
        struct stat info {};
        if (root && ::stat(path.c_str(), &info) == 0) mode = info.st_mode & 07777;
    }
    if (!root) root.reset(plist_new_dict());
    plist_dict_set_item(root.get(), key.c_str(), item.release());
    const std::string bytes = serialise(root.get(), binary);
    if (bytes.empty()) return std::unexpected("cannot serialise " + path);
    return replaceFile(path, bytes, mode, rename);
}

}  // namespace preferences
