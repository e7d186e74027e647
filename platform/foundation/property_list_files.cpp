// The property-list functions that read and write files; the bytes are read and written in
// property_list.cpp.
#include "platform/foundation/property_list.h"

#include "platform/foundation/atomic_file.h"
#include "platform/foundation/file_manager.h"

namespace foundation {

namespace {

// Property lists larger than this are not read: a preferences or Info.plist file is small.
constexpr size_t kMaxPropertyListBytes = 64u << 20;

}  // namespace

std::optional<PlistValue> propertyListWithContentsOfFile(const std::string& path) {
    FileContents contents = readRegularFile(path, kMaxPropertyListBytes + 1);
    if (!contents.ok || contents.bytes.size() > kMaxPropertyListBytes) return std::nullopt;
    return propertyListFromBytes(contents.bytes);
}

std::optional<PlistDictionary> dictionaryWithContentsOfFile(const std::string& path) {
    auto value = propertyListWithContentsOfFile(path);
    if (!value) return std::nullopt;
    const PlistDictionary* dict = value->asDictionary();
    if (!dict) return std::nullopt;
    return *dict;
}

bool writeDictionaryToFile(const PlistDictionary& dictionary, const std::string& path,
                           bool binary) {
    const std::string bytes = binary ? binaryPropertyListFromDictionary(dictionary)
                                     : xmlPropertyListFromDictionary(dictionary);
    return replaceFileAtomically(path, bytes).has_value();
}

}  // namespace foundation
