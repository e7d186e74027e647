#pragma once
// The file trees the query benchmark runs against: a device root with icon images and a
// preferences file, and large directories that look like real ones.

#include <cstddef>
#include <string>

namespace bench {

// Makes the device's icon images (one small PNG per file type name, the folder and both back
// images) and a preferences file that lists hidden entries, so that a query lists what `ls -la`
// lists. False when a file cannot be written.
bool makeDeviceRoot(const std::string& root);

// What a made directory looks like.
enum class FolderShape {
    // Regular files of many types and sizes, some subdirectories, symbolic links (to files,
    // folders and nothing) and hidden files; names with accents and without extensions.
    mixed,
    // Like /etc: plain ASCII names, a quarter of them folders, links, a few hidden entries.
    configuration,
    // Like /usr/bin: executables of many sizes and links between them.
    programs,
};

// Fills the empty directory `dir` with `entries` entries of the given shape; regular files are
// sparse, so nothing is written. False when an entry cannot be made.
bool makeDirectory(const std::string& dir, size_t entries, FolderShape shape = FolderShape::mixed);

// A folder under the system's temporary directory, removed with all it holds when this goes.
struct TempFolder {
    std::string path;  // empty when it could not be made
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

// The PNG encoding of a `side` x `side` icon; empty on failure.
std::string encodeIconPNG(unsigned side, unsigned seed);

}  // namespace bench
