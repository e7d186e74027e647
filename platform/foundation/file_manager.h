#pragma once
// The file manager: attributes of an item itself (never a link's target), shallow listings
// and the existence and executable tests.

#include <cstdint>
#include <ctime>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// The platform's file type attribute values.
inline constexpr std::string_view NSFileTypeDirectory = "NSFileTypeDirectory";
inline constexpr std::string_view NSFileTypeRegular = "NSFileTypeRegular";
inline constexpr std::string_view NSFileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr std::string_view NSFileTypeSocket = "NSFileTypeSocket";
inline constexpr std::string_view NSFileTypeCharacterSpecial = "NSFileTypeCharacterSpecial";
inline constexpr std::string_view NSFileTypeBlockSpecial = "NSFileTypeBlockSpecial";
inline constexpr std::string_view NSFileTypeUnknown = "NSFileTypeUnknown";

struct FileAttributes {
    std::string_view fileType;  // one of the NSFileType constants above
    int64_t size = 0;
    uint32_t ownerAccountID = 0;
    uint16_t posixPermissions = 0;  // mode & 07777
    timespec creationDate{};        // birth time where the file system keeps one, else mtime
    timespec modificationDate{};
};

// Attributes of the item at `path` itself (lstat); empty when they cannot be read.
std::optional<FileAttributes> attributesOfItemAtPath(const std::string& path);

// Shallow listing of a directory (follows a final symbolic link, like opendir): the names in the
// order the system returns them, without . and .., or the reason the listing failed.
std::expected<std::vector<std::string>, std::string> contentsOfDirectoryAtPath(
    const std::string& path);

// The same names kept in one block of text, for folders of many entries: one allocation for
// all the names instead of one string each.
class DirectoryNames {
  public:
    size_t size() const { return ends_.size(); }
    std::string_view operator[](size_t i) const {
        const size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(begin, ends_[i] - begin);
    }
    void push_back(std::string_view name) {
        bytes_ += name;
        ends_.push_back(bytes_.size());
    }

  private:
    std::string bytes_;
    std::vector<size_t> ends_;
};

// contentsOfDirectoryAtPath's names as DirectoryNames.
std::expected<DirectoryNames, std::string> namesInDirectoryAtPath(const std::string& path);

// True when something exists at `path` (a dangling link counts as nothing, as on the device).
bool fileExistsAtPath(const std::string& path);

// True when `path` names a file (after links) that this process may execute.
bool isExecutableFileAtPath(const std::string& path);

struct FileContents {
    std::string bytes;
    bool ok = false;
    bool truncated = false;  // the file held more than the limit
};

// Reads at most `limit` bytes of the regular file at `path`. Anything that is not a regular
// file (a FIFO, socket or device) is not read, so a read never blocks.
FileContents readRegularFile(const std::string& path, size_t limit);
// The same for a regular file already open as `fd` (read from where it stands; not closed).
FileContents readOpenFile(int fd, size_t limit);

// Reads the whole regular file at `path` a block at a time and hands each block to `eachBlock`,
// which answers false to stop early. Memory stays one block whatever the file's size. True
// when the file was read to its end; false when it is no regular file, cannot be read, or
// `eachBlock` stopped.
bool readRegularFileInBlocks(const std::string& path,
                             const std::function<bool(std::string_view block)>& eachBlock);

// Writes all of `bytes` to an open descriptor, going on after interruptions; false when a write
// fails.
bool writeAllToDescriptor(int fd, std::string_view bytes);

}  // namespace foundation
