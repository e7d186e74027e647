/*
 * Builds on disk the trees that the query benchmark lists, and reports a failure as false, an
 * empty string or an empty path. makeDeviceRoot draws each icon with encodeIconPNG and writes the
 * images and a preferences file below the root it is given. makeDirectory hands an empty folder to
 * one of three fillers, which derive names, sizes and link targets from the running index, so the
 * same arguments give the same tree. Every name carries that index, since making a name twice
 * fails. TempFolder provides a directory to hold such trees and removes it in its destructor.
 */
#include "bench/query/bench_tree.h"

#include <fcntl.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "shared/file_type.h"
#include "shared/preferences.h"

namespace bench {

namespace {

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Makes the parent folders and never the last part of the path: makeDeviceRoot passes "x.png" in
// the images folder to get that folder, and no x.png comes of it. A parent that exists already is
// no error.
bool makeParents(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return !error;
}

}  // namespace

TempFolder::TempFolder(const std::string& prefix) {
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / (prefix + "-XXXXXX")).string();
    // path stays empty when there is no temporary directory or mkdtemp fails, and the destructor
    // then has nothing to do. mkdtemp fills in the X's inside pattern itself, so the copy comes
    // after the call.
    if (!error && ::mkdtemp(pattern.data())) path = pattern;
}

TempFolder::~TempFolder() {
    if (path.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error)
        std::fprintf(stderr, "cannot remove %s: %s\n", path.c_str(), error.message().c_str());
}

std::string encodeIconPNG(unsigned side, unsigned seed) {
    // A round badge with a gradient, so the image compresses like a drawn icon, not like a
    // flat block.
    std::vector<unsigned char> pixels(size_t{side} * side * 4);
    // The seed sets the base colour, so the images differ: seed 1 gives red 97, green 137 and blue
    // 191.
    const unsigned red = (seed * 97u) % 256u, green = (seed * 57u + 80u) % 256u,
                   blue = (seed * 31u + 160u) % 256u;
    // For side 64 the centre is 31.5 and the radius 28.8, so the middle rows are opaque from
    // column 3 to column 60 and the corners are transparent.
    const double centre = (side - 1) / 2.0, radius = side * 0.45;
    for (unsigned y = 0; y < side; ++y) {
        for (unsigned x = 0; x < side; ++x) {
            unsigned char* p = &pixels[(size_t{y} * side + x) * 4];
            const double dx = x - centre, dy = y - centre;
            const bool inside = dx * dx + dy * dy <= radius * radius;
            p[0] = static_cast<unsigned char>((red + x * 2) % 256u);
            p[1] = static_cast<unsigned char>((green + y * 2) % 256u);
            p[2] = static_cast<unsigned char>((blue + (x ^ y)) % 256u);
            p[3] = inside ? 255 : 0;
        }
    }
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                            spng_ctx_free);
    if (!ctx) return {};
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = side;
    header.height = side;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (spng_set_ihdr(ctx.get(), &header) != 0) return {};
    // SPNG_FMT_PNG says the pixels already have the header's layout, four bytes each, so the
    // length must be side x side x 4: 16,384 for side 64. The finalize flag ends the PNG in this
    // one call.
    if (spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE) != 0)
        return {};
    size_t length = 0;
    int error = 0;
    // The encoder hands this buffer over: freeing the context does not release it, so it is copied
    // into the string and freed here.
    void* buffer = spng_get_png_buffer(ctx.get(), &length, &error);
    if (!buffer || error != 0) return {};
    std::string bytes(static_cast<const char*>(buffer), length);
    std::free(buffer);
    return bytes;
}

bool makeDeviceRoot(const std::string& root) {
    const std::string images = root + "/Library/Application Support/Quarvel/images/";
    std::vector<std::string> names = allFileTypeNames();
    names.push_back("folder");
    names.push_back("Back");
    if (!makeParents(images + "x.png")) return false;
    unsigned seed = 0;
    for (const std::string& name : names) {
        std::string png = encodeIconPNG(64, ++seed);
        if (png.empty() || !writeFile(images + name + ".png", png)) return false;
    }
    const std::string mirabinBack = root + "/Library/Application Support/Mirabin/images/Back.png";
    if (!makeParents(mirabinBack) || !writeFile(mirabinBack, encodeIconPNG(64, 99))) return false;

    const std::string preferences = root + kPreferencesFilePath;
    const std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "\t<key>kHiddenFiles</key>\n\t<true/>\n"
        "\t<key>kGetApplicationNames</key>\n\t<false/>\n"
        "</dict>\n</plist>\n";
    return makeParents(preferences) && writeFile(preferences, plist);
}

namespace {

// A sparse regular file of `size` bytes.
bool makeFile(const std::string& path, off_t size, mode_t mode) {
    // O_EXCL makes a name that exists already an error instead of reusing the file. The mode given
    // to open is cut down by the umask, so other modes are set with chmod afterwards, which the
    // umask does not touch.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    if (fd < 0) return false;
    const bool ok = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return ok && (mode == 0644 || ::chmod(path.c_str(), mode) == 0);
}

bool makeMixed(const std::string& dir, size_t entries) {
    // Known and unknown extensions, none, and a double one.
    static const std::array<const char*, 32> kExtensions = {
        "jpg", "png",  "txt", "pdf", "mp3", "mov",   "docx", "xlsx",   "html", "c",    "cpp",
        "h",   "log",  "gz",  "zip", "db",  "plist", "sh",   "js",     "css",  "java", "tiff",
        "m4a", "conf", "deb", "",    "dat", "bin",   "JPG",  "tar.gz", "svg",  "mm"};
    static const std::array<const char*, 6> kStems = {
        "IMG_", "Report 2023-", "notes-", "Caf\xc3\xa9 r\xc3\xa9sum\xc3\xa9 ", "backup.", "x"};
    std::string lastFile, lastFolder = ".";
    char name[256];
    for (size_t i = 0; i < entries; ++i) {
        // Each run of 100 entries holds 5 folders, 3 links, 2 hidden files and 90 plain files.
        // Entry 5 comes before any file, so its link points to "nowhere"; entry 105 links to entry
        // 99, the last file before it. Targets are bare names, resolved from the link's own
        // folder.
        const size_t kind = i % 100;
        const std::string stem = kStems[i % kStems.size()];
        if (kind < 5) {
            std::snprintf(name, sizeof name, "Folder %zu", i);
            if (::mkdir((dir + "/" + name).c_str(), 0755) != 0) return false;
            lastFolder = name;
        } else if (kind < 8) {
            // Links to a file, to a folder, and one that points nowhere.
            std::snprintf(name, sizeof name, "link-%zu", i);
            const std::string target = kind == 5   ? (lastFile.empty() ? "nowhere" : lastFile)
                                       : kind == 6 ? lastFolder
                                                   : "missing-target";
            if (::symlink(target.c_str(), (dir + "/" + name).c_str()) != 0) return false;
        } else {
            // 7 shares no factor with 32, so stepping by it reaches each extension in turn. Entry
            // 10 takes extension 70 % 32 = 6 and stem 4, which makes "backup.000010.docx"; its
            // size is 900 + 1 bytes.
            const char* extension = kExtensions[(i * 7) % kExtensions.size()];
            if (kind < 10)
                std::snprintf(name, sizeof name, ".hidden-%zu%s%s", i, *extension ? "." : "",
                              extension);
            else
                std::snprintf(name, sizeof name, "%s%06zu%s%s", stem.c_str(), i,
                              *extension ? "." : "", extension);
            // Sizes from zero bytes to gigabytes.
            static const std::array<off_t, 8> kSizes = {0,      17,      900,      4096,
                                                        123456, 2500000, 80000000, 3000000000};
            if (!makeFile(dir + "/" + name, kSizes[(i * 13) % kSizes.size()] + (i % 3),
                          i % 11 == 0 ? 0755 : 0644))
                return false;
            lastFile = name;
        }
    }
    return true;
}

bool makeConfiguration(const std::string& dir, size_t entries) {
    static const std::array<const char*, 12> kStems = {"adduser", "apt",    "bash", "hosts",
                                                       "fstab",   "ld.so",  "mime", "profile",
                                                       "resolv",  "sysctl", "xdg",  "ssl"};
    static const std::array<const char*, 8> kExtensions = {"",       ".conf", ".cfg", ".list",
                                                           ".types", ".sh",   ".xml", ".rc"};
    std::string lastFile = "missing-target", lastFolder = ".";
    char name[256];
    for (size_t i = 0; i < entries; ++i) {
        const char* stem = kStems[i % kStems.size()];
        // Each run of 20 holds 5 folders, 2 links, 1 hidden file and 12 plain files. Entry 25
        // becomes "apt-link-25" and points to "profile-19.conf", the last file made; the link of
        // entry 5 dangles, as no file precedes it.
        const size_t kind = i % 20;
        if (kind < 5) {
            std::snprintf(name, sizeof name, "%s%s%zu", stem, kind < 2 ? ".d-" : "-", i);
            if (::mkdir((dir + "/" + name).c_str(), 0755) != 0) return false;
            lastFolder = name;
        } else if (kind < 7) {
            std::snprintf(name, sizeof name, "%s-link-%zu", stem, i);
            const std::string& target = kind == 5 ? lastFile : lastFolder;
            if (::symlink(target.c_str(), (dir + "/" + name).c_str()) != 0) return false;
        } else {
            if (kind == 7)
                std::snprintf(name, sizeof name, ".%s-%zu", stem, i);
            else
                std::snprintf(name, sizeof name, "%s-%zu%s", stem, i,
                              kExtensions[(i * 3) % kExtensions.size()]);
            static const std::array<off_t, 6> kSizes = {0, 33, 412, 1800, 4096, 23000};
            static const std::array<mode_t, 4> kModes = {0644, 0644, 0600, 0755};
            if (!makeFile(dir + "/" + name, kSizes[(i * 5) % kSizes.size()] + (i % 7),
                          kModes[(i / 3) % kModes.size()]))
                return false;
            lastFile = name;
        }
    }
    return true;
}

bool makePrograms(const std::string& dir, size_t entries) {
    static const std::array<const char*, 8> kStems = {
        "x86_64-linux-gnu-", "python3.", "git-", "perl5.", "", "lib", "gdbus-", "pod2"};
    std::string lastProgram;
    char name[256];
    for (size_t i = 0; i < entries; ++i) {
        const char* stem = kStems[i % kStems.size()];
        // One entry in eight links to the program made just before it: entry 3 becomes
        // "perl5.alias3" and points to "git-tool2". Links leave lastProgram as it is, so none
        // points to another link.
        if (i % 8 == 3 && !lastProgram.empty()) {
            std::snprintf(name, sizeof name, "%salias%zu", stem, i);
            if (::symlink(lastProgram.c_str(), (dir + "/" + name).c_str()) != 0) return false;
            continue;
        }
        std::snprintf(name, sizeof name, "%stool%zu", stem, i);
        static const std::array<off_t, 6> kSizes = {1200, 14000, 35000, 120000, 900000, 5600000};
        if (!makeFile(dir + "/" + name, kSizes[(i * 7) % kSizes.size()] + i, 0755)) return false;
        lastProgram = name;
    }
    return true;
}

}  // namespace

bool makeDirectory(const std::string& dir, size_t entries, FolderShape shape) {
    // No default label, so a compiler can warn when a new shape has no filler here; the return
    // below answers a value that is none of the three.
    switch (shape) {
        case FolderShape::mixed:
            return makeMixed(dir, entries);
        case FolderShape::configuration:
            return makeConfiguration(dir, entries);
        case FolderShape::programs:
            return makePrograms(dir, entries);
    }
    return false;
}

}  // namespace bench
