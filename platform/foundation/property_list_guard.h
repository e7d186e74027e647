#pragma once
// Measures what libplist would build from the bytes of a property list, before it is given
// them. libplist 2.2 trusts its input: it asserts when a string holds U+0000, recurses once per
// level of nesting while parsing binary files and while freeing any tree, copies a binary
// object once for every reference to it, and compares dictionary keys and moves entity text in
// ways that grow with the square of the input. The measure follows libplist's own reading step
// by step (the bytes that make it open a container, how it decodes a binary object, where it
// gives up), counts what that reading would allocate and do, and names the first hazard it
// meets. Bytes without a hazard can be given to libplist: within the limits, no content can
// crash, hang or exhaust the reader. The measure builds nothing; it takes time linear in the
// bytes and memory linear in the number of binary objects.

#include <cstdint>
#include <string_view>

namespace foundation {

// What a property list may cost. The defaults lie far above any Info.plist or preferences
// file (a few hundred values, a few levels deep), and keep the worst a file can make libplist
// do to about a tenth of a second and some ten megabytes.
struct PlistLimits {
    uint32_t depth = 512;        // containers nested in one another
    uint64_t values = 1u << 16;  // values libplist allocates, dictionary keys included
    uint64_t bytes = 64u << 20;  // bytes of string and data contents it allocates
    uint64_t steps = 1u << 28;   // key comparisons, ancestor checks and entity moves

    bool operator==(const PlistLimits&) const = default;
};

enum class PlistHazard {
    None,
    Malformed,     // libplist would give up on it (a bad offset, reference or tag)
    Cycle,         // a binary object that contains itself
    NulCharacter,  // U+0000 in a binary UTF-16 string, or a NUL byte in an XML file
    TooDeep,
    TooManyValues,
    TooManyBytes,
    TooManySteps,
};

struct PlistMeasure {
    PlistHazard hazard = PlistHazard::None;
    // Up to the first hazard, or up to where libplist would stop reading:
    uint32_t depth = 0;   // containers nested in one another (0 for a lone scalar)
    uint64_t values = 0;  // values allocated, keys included (replaced dictionary entries too)
    uint64_t bytes = 0;   // string and data bytes allocated
    uint64_t steps = 0;   // work beyond one pass over the file
};

// Measures `bytes` as libplist 2.2's plist_from_memory would read them: binary when they start
// with "bplist00", XML otherwise. Stops at the first hazard or limit crossed.
PlistMeasure measurePropertyList(std::string_view bytes, const PlistLimits& limits = {});

// A short English name of a hazard, for messages.
const char* plistHazardName(PlistHazard hazard);

}  // namespace foundation
