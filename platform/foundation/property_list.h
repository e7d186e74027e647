#pragma once
// Property lists (XML and binary) read through libplist into plain values.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace foundation {

struct PlistValue;
using PlistArray = std::vector<PlistValue>;
using PlistDictionary = std::map<std::string, PlistValue>;

struct PlistData {
    std::string bytes;
};
struct PlistDate {
    double secondsSince2001 = 0;
};

struct PlistValue {
    // Integers are kept as libplist gives them: 64 bits, negative values in two's complement.
    std::variant<bool, uint64_t, double, std::string, PlistData, PlistDate,
                 std::shared_ptr<PlistArray>, std::shared_ptr<PlistDictionary>>
        value;

    const std::string* asString() const { return std::get_if<std::string>(&value); }
    const PlistDictionary* asDictionary() const;
};

// The value stored in a property-list file, or empty when the file is missing, unreadable,
// not a regular file or not a property list.
std::optional<PlistValue> propertyListWithContentsOfFile(const std::string& path);

// The top-level dictionary of a property-list file, or empty when there is none.
std::optional<PlistDictionary> dictionaryWithContentsOfFile(const std::string& path);

// A property list parsed from bytes (XML or binary form).
std::optional<PlistValue> propertyListFromBytes(const std::string& bytes);

// Serialises a dictionary as an XML or binary property list.
std::string xmlPropertyListFromDictionary(const PlistDictionary& dictionary);
std::string binaryPropertyListFromDictionary(const PlistDictionary& dictionary);

// Writes a dictionary as a property-list file, replacing the file as one step
// (replaceFileAtomically, with the permissions of a new file).
bool writeDictionaryToFile(const PlistDictionary& dictionary, const std::string& path,
                           bool binary = false);

}  // namespace foundation
