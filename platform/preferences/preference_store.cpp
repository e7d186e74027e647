#include "platform/preferences/preference_store.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/device_root.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/property_list_guard.h"

namespace preferences {

namespace {

constexpr const char* kPreferencesFolder = "/var/mobile/Library/Preferences/";
constexpr size_t kLargestFile = 64u << 20;
constexpr const char kBinaryMagic[] = "bplist00";

// Lets Node own a tree: plist_free releases the root with everything below it, so a Node must hold
// a root and not an item still inside a container.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, PlistFree>;

// libplist's tree of bytes that it can read without harm, or null.
Node parse(const std::string& bytes) {
    // libplist takes the length as 32 bits, so a longer input must be refused before the cast
    // below cuts it short. The measure has to come before plist_from_memory, because it finds the
    // input that would crash or hang it.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max() ||
        foundation::measurePropertyList(bytes).hazard != foundation::PlistHazard::None)
        return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
    // The root stays null when libplist cannot parse the bytes, which gives an empty Node.
    return Node(root);
}

// The value as a libplist node, made by foundation's writer so that values are written one way.
Node nodeOf(const std::string& key, const foundation::PlistValue& value) {
    // The writer takes a dictionary, so the value is wrapped in one with a single entry and parsed
    // back.
    Node dictionary = parse(foundation::binaryPropertyListFromDictionary({{key, value}}));
    plist_t item = dictionary ? plist_dict_get_item(dictionary.get(), key.c_str()) : nullptr;
    // The item belongs to the temporary dictionary, which is freed on return; the copy has no
    // parent and can be put into another tree.
    return Node(item ? plist_copy(item) : nullptr);
}

// Gives an empty string when libplist produces no bytes, which the caller takes as failure.
std::string serialise(plist_t root, bool binary) {
    char* bytes = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(root, &bytes, &length);
    else
        plist_to_xml(root, &bytes, &length);
    // Copied, because libplist allocated the buffer and it is released below by the function that
    // matches the form.
    std::string out(bytes ? bytes : "", bytes ? length : 0);
    if (binary)
        plist_to_bin_free(bytes);
    else
        plist_to_xml_free(bytes);
    return out;
}

// Reads errno, so it must be called before another system call can change it.
std::string errorText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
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

}  // namespace

std::string preferencesFilePathForDomain(const std::string& domain) {
    // The length 2 is needed: without it the string would end at the NUL and only "/" would be
    // looked for.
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
    // Every writer makes its temporary file only while it holds the lock, so each one found now
    // belongs to a writer that is gone.
    foundation::removeAbandonedTemporaryFiles(path);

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
    return foundation::replaceFileAtomically(path, bytes, mode, rename);
}

}  // namespace preferences
