#include "platform/search/bundle_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/device_root.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/path_utilities.h"
#include "platform/foundation/property_list.h"
#include "platform/search/datastore_registry.h"

namespace {

// Wraps the error so that a step can return it straight from a function whose success type is
// something else.
std::unexpected<BundleLoadError> refused(BundleLoadStage stage, std::string reason) {
    return std::unexpected(BundleLoadError{stage, std::move(reason)});
}

// Hands back a pointer and not a copy, so the caller keeps `info` alive and unchanged while it
// uses the text.
const std::string* stringEntry(const foundation::PlistDictionary& info, const std::string& key) {
    auto it = info.find(key);
    return it == info.end() ? nullptr : it->second.asString();
}

// A lone ".." holds no slash, so the slash test would let it through and it needs a test of its
// own; "../x" and "bin/x" both fail on the slash.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

std::string_view bundleLoadStageName(BundleLoadStage stage) {
    switch (stage) {
        case BundleLoadStage::bundleFolder:
            return "bundle folder";
        case BundleLoadStage::infoPlist:
            return "Info.plist";
        case BundleLoadStage::executableKey:
            return kBundleExecutableKey;
        case BundleLoadStage::principalClassKey:
            return kBundlePrincipalClassKey;
        case BundleLoadStage::executableFile:
            return "executable file";
        case BundleLoadStage::linkedBuild:
            return "linked build";
        case BundleLoadStage::dynamicLoad:
            return "dynamic load";
        case BundleLoadStage::classLookup:
            return "class lookup";
        case BundleLoadStage::interfaceIdentity:
            return "interface identity";
        case BundleLoadStage::instantiation:
            return "instantiation";
    }
    return "unknown stage";
}

std::expected<std::shared_ptr<TLSearchDatastore>, BundleLoadError> loadSearchBundle(
    const std::string& bundlePath, const LinkedBundleExecutable* linked) {
    using namespace foundation;
    using Stage = BundleLoadStage;
    if (!attributesOfItemAtPath(bundlePath))
        return refused(Stage::bundleFolder, "no bundle at " + bundlePath);
    std::string infoPath = stringByAppendingPathComponent(bundlePath, "Info.plist");
    if (!fileExistsAtPath(infoPath))
        return refused(Stage::infoPlist, "the bundle has no Info.plist: " + infoPath);
    auto info = dictionaryWithContentsOfFile(infoPath);
    if (!info)
        return refused(Stage::infoPlist,
                       "Info.plist is not a property-list dictionary: " + infoPath);

    const std::string* executable = stringEntry(*info, kBundleExecutableKey);
    if (!executable)
        return refused(Stage::executableKey, std::string("Info.plist names no executable (") +
                                                 kBundleExecutableKey + ")");
    if (!isPlainFileName(*executable))
        return refused(Stage::executableKey,
                       std::string(kBundleExecutableKey) +
                           " must be a file name inside the bundle: " + *executable);
    const std::string* principal = stringEntry(*info, kBundlePrincipalClassKey);
    if (!principal || principal->empty())
        return refused(
            Stage::principalClassKey,
            std::string("Info.plist names no principal class (") + kBundlePrincipalClassKey + ")");

    std::string executablePath = stringByAppendingPathComponent(bundlePath, *executable);
    if (!fileExistsAtPath(executablePath))
        return refused(Stage::executableFile,
                       "the bundle's executable is missing: " + executablePath);

    if (linked) {
        auto id = elfBuildId(executablePath);
        if (!id)
            return refused(Stage::dynamicLoad, "cannot load " + executablePath + ": " + id.error());
        if (*id != linked->buildId)
            return refused(Stage::linkedBuild,
                           "cannot load " + executablePath + ": " +
                               (id->empty() ? "it has no GNU build ID" : "it is build " + *id) +
                               ", and this program carries build " + std::string(linked->buildId) +
                               " linked in");
        linked->registerClasses();
    } else {
        // The executable registers its classes while it loads. It stays loaded for the life
        // of the process, as the datastore's code lives in it.
        void* handle = dlopen(executablePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            return refused(Stage::dynamicLoad,
                           "cannot load " + executablePath + ": " + (why ? why : "unknown error"));
        }
    }
    std::optional<std::string> interface = datastoreClassInterface(*principal);
    if (!interface)
        return refused(Stage::classLookup, "the executable defines no class named " + *principal);
    // Checked before the class makes anything: a class built against another interface may
    // not lay out its methods where this host calls them.
    if (*interface != kSearchDatastoreInterface)
        return refused(Stage::interfaceIdentity, "the class " + *principal + " implements " +
                                                     *interface + ", not " +
                                                     kSearchDatastoreInterface);
    auto datastore = makeDatastore(*principal);
    if (!datastore)
        return refused(Stage::instantiation,
                       "the principal class " + *principal + " failed to initialise");
    return datastore;
}

std::expected<std::string, std::string> elfBuildId(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    auto readAt = [fd](void* to, size_t size, off_t offset) {
        return ::pread(fd, to, size, offset) == static_cast<ssize_t>(size);
    };
    Elf64_Ehdr header;
    if (!readAt(&header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr))
        return std::unexpected(std::string("not a 64-bit ELF file"));
    // The build ID is a note of a PT_NOTE segment: a header, the owner "GNU" and the bytes.
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (!readAt(&segment, sizeof segment, header.e_phoff + i * sizeof segment)) break;
        if (segment.p_type != PT_NOTE || segment.p_filesz > 64 * 1024) continue;
        std::string notes(segment.p_filesz, '\0');
        if (!readAt(notes.data(), notes.size(), segment.p_offset)) break;
        auto aligned = [](size_t n) { return (n + 3) & ~size_t{3}; };
        for (size_t at = 0; at + sizeof(Elf64_Nhdr) <= notes.size();) {
            Elf64_Nhdr note;
            std::memcpy(&note, notes.data() + at, sizeof note);
            const size_t name = at + sizeof note, desc = name + aligned(note.n_namesz);
            if (desc + note.n_descsz > notes.size()) break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                std::memcmp(notes.data() + name, "GNU", 4) == 0) {
                static const char kHex[] = "0123456789abcdef";
                std::string hex;
                for (size_t b = 0; b < note.n_descsz; ++b) {
                    const auto byte = static_cast<unsigned char>(notes[desc + b]);
                    hex += kHex[byte >> 4];
                    hex += kHex[byte & 15];
                }
                return hex;
            }
            at = desc + aligned(note.n_descsz);
        }
    }
    return std::string();
}

std::string defaultSearchBundlePath(const std::string& builtBundlePath) {
    return foundation::devicePathOrBuilt("/Library/SearchLoader/SearchBundles/Quarvel.searchBundle",
                                         builtBundlePath);
}
