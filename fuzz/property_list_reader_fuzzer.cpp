// Fuzzes the property-list reader: the guard's measure against the tree libplist builds from
// the same bytes, then the whole reader. The guard must never let through what libplist cannot
// read without harm, and must measure what libplist builds:
// - where it finds no hazard, libplist's tree is at most as deep and holds at most as many
//   values and bytes as measured (exactly as deep and as many values, for a binary list or
//   an XML list without replaced entries), and no string or key in it holds a NUL;
// - where it calls the bytes malformed, libplist gives up on them too (the measure counts
//   libplist's work up to that point, so this is safe to try).
// Any other hazard is not given to libplist. A crash, an assertion, a sanitizer report or a
// timeout in libplist is a finding as much as a failed check.

#include <plist/plist.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/property_list.h"
#include "platform/foundation/property_list_guard.h"

using namespace foundation;

namespace {

struct Shape {
    uint64_t depth = 0, values = 0, bytes = 0;
    bool nul = false;
};

// The shape of libplist's tree, walked without recursion.
Shape shapeOf(plist_t root) {
    Shape shape;
    struct Item {
        plist_t node;
        uint64_t depth;  // containers above it
    };
    std::vector<Item> stack{{root, 0}};
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        ++shape.values;
        switch (plist_get_node_type(item.node)) {
            case PLIST_STRING: {
                uint64_t length = 0;
                const char* s = plist_get_string_ptr(item.node, &length);
                shape.bytes += length + 1;
                shape.nul |= s && std::memchr(s, 0, length);
                break;
            }
            case PLIST_DATA: {
                uint64_t length = 0;
                plist_get_data_ptr(item.node, &length);
                shape.bytes += length;
                break;
            }
            case PLIST_ARRAY: {
                shape.depth = std::max(shape.depth, item.depth + 1);
                plist_array_iter it = nullptr;
                plist_array_new_iter(item.node, &it);
                for (plist_t child = nullptr;;) {
                    plist_array_next_item(item.node, it, &child);
                    if (!child) break;
                    stack.push_back({child, item.depth + 1});
                }
                free(it);
                break;
            }
            case PLIST_DICT: {
                shape.depth = std::max(shape.depth, item.depth + 1);
                plist_dict_iter it = nullptr;
                plist_dict_new_iter(item.node, &it);
                for (;;) {
                    char* key = nullptr;  // libplist asserts here on a key holding a NUL
                    plist_t child = nullptr;
                    plist_dict_next_item(item.node, it, &key, &child);
                    if (!child) {
                        free(key);
                        break;
                    }
                    ++shape.values;
                    shape.bytes += std::strlen(key) + 1;
                    free(key);
                    stack.push_back({child, item.depth + 1});
                }
                free(it);
                break;
            }
            default:
                break;
        }
    }
    return shape;
}

[[noreturn]] void mismatch(const char* what, uint64_t libplist, uint64_t measured) {
    std::fprintf(stderr, "guard mismatch: %s: libplist %llu, measured %llu\n", what,
                 static_cast<unsigned long long>(libplist),
                 static_cast<unsigned long long>(measured));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const PlistMeasure m = measurePropertyList(bytes);
    if (m.hazard != PlistHazard::None && m.hazard != PlistHazard::Malformed) return 0;

    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (m.hazard == PlistHazard::Malformed) {
        if (root) mismatch("malformed bytes read as a tree (values)", shapeOf(root).values, 0);
        return 0;
    }
    if (root) {
        const Shape shape = shapeOf(root);
        plist_free(root);
        // An XML dictionary entry whose key comes again is replaced, and leaves the tree with
        // fewer values than measured; without one, the two are alike in XML too.
        const bool exact = bytes.starts_with("bplist00") || shape.values == m.values;
        const bool binary = bytes.starts_with("bplist00");
        if (shape.nul) mismatch("a string holding NUL", 1, 0);
        if (shape.depth > m.depth || (exact && shape.depth != m.depth))
            mismatch("depth", shape.depth, m.depth);
        if (shape.values > m.values || (binary && shape.values != m.values))
            mismatch("values", shape.values, m.values);
        if (shape.bytes > m.bytes) mismatch("bytes", shape.bytes, m.bytes);
    }

    // The whole reader, as every caller uses it.
    if (auto value = propertyListFromBytes(bytes)) (void)value->asDictionary();
    return 0;
}
