#include "platform/foundation/property_list.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "platform/foundation/file_manager.h"

namespace foundation {

namespace {

// Property lists larger than this are not read: a preferences or Info.plist file is small.
constexpr size_t kMaxPropertyListBytes = 64u << 20;

// Nesting deeper than this is refused rather than recursed into.
constexpr int kMaxDepth = 512;

// The value of a node, or empty for a kind this reader does not map (a binary UID): such a
// value reads as absent, and its dictionary or array keeps the rest.
std::optional<PlistValue> convert(plist_t node, int depth) {
    if (!node || depth > kMaxDepth) return std::nullopt;
    PlistValue out;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            out.value = b != 0;
            return out;
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            out.value = v;
            return out;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            out.value = d;
            return out;
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* s = plist_get_string_ptr(node, &length);
            out.value = std::string(s ? s : "", s ? length : 0);
            return out;
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* d = plist_get_data_ptr(node, &length);
            out.value = PlistData{std::string(d ? d : "", d ? length : 0)};
            return out;
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            out.value = PlistDate{sec + usec / 1e6};
            return out;
        }
        case PLIST_ARRAY: {
            // Walked with an iterator: libplist finds a binary array's items by index only by
            // counting from the first.
            auto array = std::make_shared<PlistArray>();
            array->reserve(plist_array_get_size(node));
            plist_array_iter it = nullptr;
            plist_array_new_iter(node, &it);
            for (plist_t item = nullptr; it;) {
                plist_array_next_item(node, it, &item);
                if (!item) break;
                if (auto value = convert(item, depth + 1)) array->push_back(std::move(*value));
            }
            free(it);
            out.value = std::move(array);
            return out;
        }
        case PLIST_DICT: {
            auto dict = std::make_shared<PlistDictionary>();
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (char* key = nullptr; it; free(key)) {
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                if (!item) break;
                auto value = convert(item, depth + 1);
                if (value && key) dict->insert_or_assign(std::string(key), std::move(*value));
            }
            free(it);
            out.value = std::move(dict);
            return out;
        }
        default:
            return std::nullopt;
    }
}

// libplist recurses over nested containers while parsing and freeing, so a deeply nested
// or cyclic file would overflow the stack. These checks measure the nesting first.

// Depth of <array> and <dict> nesting in an XML property list, or -1 past `limit`.
int xmlNestingDepth(std::string_view xml, int limit) {
    int depth = 0, deepest = 0;
    auto startsWith = [&](size_t at, std::string_view word) {
        return xml.compare(at, word.size(), word) == 0;
    };
    for (size_t i = 0; i < xml.size(); ++i) {
        if (xml[i] != '<') continue;
        if (startsWith(i, "<!--")) {
            size_t end = xml.find("-->", i + 4);
            if (end == std::string_view::npos) return deepest;
            i = end + 2;
            continue;
        }
        if (startsWith(i, "<![CDATA[")) {
            size_t end = xml.find("]]>", i + 9);
            if (end == std::string_view::npos) return deepest;
            i = end + 2;
            continue;
        }
        bool closing = i + 1 < xml.size() && xml[i + 1] == '/';
        size_t name = i + (closing ? 2 : 1);
        size_t length = startsWith(name, "array") ? 5 : startsWith(name, "dict") ? 4 : 0;
        if (length == 0) continue;
        size_t after = name + length;
        if (after < xml.size() && xml[after] != '>' && xml[after] != '/' &&
            !isspace(static_cast<unsigned char>(xml[after])))
            continue;  // another tag that merely starts with the same letters
        size_t end = xml.find('>', after);
        if (end == std::string_view::npos) return deepest;
        if (closing) {
            if (depth > 0) --depth;
        } else if (xml[end - 1] != '/') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) return -1;
        }
        i = end;
    }
    return deepest;
}

// Whether a binary property list's object graph is free of cycles and at most `limit` deep.
// Anything this cannot read is refused.
bool binaryGraphIsShallow(std::string_view b, int limit) {
    constexpr size_t kTrailer = 32;
    if (b.size() < 8 + kTrailer) return false;
    auto readBE = [&](size_t at, size_t width) -> uint64_t {
        uint64_t v = 0;
        for (size_t k = 0; k < width; ++k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
        return v;
    };
    const size_t trailer = b.size() - kTrailer;
    const size_t offsetSize = static_cast<unsigned char>(b[trailer + 6]);
    const size_t refSize = static_cast<unsigned char>(b[trailer + 7]);
    const uint64_t count = readBE(trailer + 8, 8);
    const uint64_t top = readBE(trailer + 16, 8);
    const uint64_t table = readBE(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
    if (count == 0 || top >= count || table >= trailer) return false;
    if (count > (trailer - table) / offsetSize) return false;

    // The objects an object refers to (for arrays, sets and dictionaries), or false.
    auto children = [&](uint64_t index, std::vector<uint64_t>& out) -> bool {
        out.clear();
        uint64_t offset = readBE(table + index * offsetSize, offsetSize);
        if (offset < 8 || offset >= table) return false;
        unsigned char marker = static_cast<unsigned char>(b[offset]);
        unsigned type = marker >> 4;
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD) return true;
        uint64_t n = marker & 0x0F;
        size_t at = offset + 1;
        if (n == 0x0F) {
            if (at >= table) return false;
            unsigned char intMarker = static_cast<unsigned char>(b[at]);
            size_t width = size_t(1) << (intMarker & 0x0F);
            if ((intMarker >> 4) != 0x1 || width > 8 || at + 1 + width > table) return false;
            n = readBE(at + 1, width);
            at += 1 + width;
        }
        uint64_t refs = type == 0xD ? n * 2 : n;
        if (n > table || refs > (table - at) / refSize) return false;
        for (uint64_t k = 0; k < refs; ++k) {
            uint64_t child = readBE(at + k * refSize, refSize);
            if (child >= count) return false;
            out.push_back(child);
        }
        return true;
    };

    // Depth-first over the graph, each object once: a back edge is a cycle.
    enum : unsigned char { kNew, kOpen, kDone };
    std::vector<unsigned char> state(count, kNew);
    std::vector<int> height(count, 0);
    struct Frame {
        uint64_t index;
        std::vector<uint64_t> kids;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({top, {}, 0});
    if (!children(top, stack.back().kids)) return false;
    state[top] = kOpen;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.kids.size()) {
            uint64_t child = frame.kids[frame.next++];
            if (state[child] == kOpen) return false;
            if (state[child] == kDone) {
                height[frame.index] = std::max(height[frame.index], height[child] + 1);
                continue;
            }
            if (stack.size() > static_cast<size_t>(limit)) return false;
            Frame next{child, {}, 0};
            if (!children(child, next.kids)) return false;
            state[child] = kOpen;
            stack.push_back(std::move(next));
            continue;
        }
        uint64_t done = frame.index;
        state[done] = kDone;
        stack.pop_back();
        if (!stack.empty())
            height[stack.back().index] = std::max(height[stack.back().index], height[done] + 1);
    }
    return height[top] <= limit;
}

plist_t toNode(const PlistValue& v) {
    struct Visitor {
        plist_t operator()(bool b) const { return plist_new_bool(b); }
        plist_t operator()(uint64_t u) const { return plist_new_uint(u); }
        plist_t operator()(double d) const { return plist_new_real(d); }
        plist_t operator()(const std::string& s) const { return plist_new_string(s.c_str()); }
        plist_t operator()(const PlistData& d) const {
            return plist_new_data(d.bytes.data(), d.bytes.size());
        }
        plist_t operator()(const PlistDate& d) const {
            auto sec = static_cast<int32_t>(d.secondsSince2001);
            return plist_new_date(sec, static_cast<int32_t>((d.secondsSince2001 - sec) * 1e6));
        }
        plist_t operator()(const std::shared_ptr<PlistArray>& a) const {
            plist_t node = plist_new_array();
            if (a)
                for (const auto& item : *a) plist_array_append_item(node, toNode(item));
            return node;
        }
        plist_t operator()(const std::shared_ptr<PlistDictionary>& d) const {
            plist_t node = plist_new_dict();
            if (d)
                for (const auto& [key, item] : *d)
                    plist_dict_set_item(node, key.c_str(), toNode(item));
            return node;
        }
    };
    return std::visit(Visitor{}, v.value);
}

plist_t dictionaryNode(const PlistDictionary& dictionary) {
    plist_t node = plist_new_dict();
    for (const auto& [key, item] : dictionary) plist_dict_set_item(node, key.c_str(), toNode(item));
    return node;
}

}  // namespace

const PlistDictionary* PlistValue::asDictionary() const {
    auto* d = std::get_if<std::shared_ptr<PlistDictionary>>(&value);
    return d && *d ? d->get() : nullptr;
}

std::optional<PlistValue> propertyListFromBytes(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    const bool binary = bytes.compare(0, 6, "bplist") == 0;
    if (binary ? !binaryGraphIsShallow(bytes, kMaxDepth) : xmlNestingDepth(bytes, kMaxDepth) < 0)
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    auto value = convert(root, 0);
    plist_free(root);
    return value;
}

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

std::string xmlPropertyListFromDictionary(const PlistDictionary& dictionary) {
    plist_t node = dictionaryNode(dictionary);
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(node, &xml, &len);
    std::string out(xml ? xml : "", xml ? len : 0);
    plist_to_xml_free(xml);
    plist_free(node);
    return out;
}

std::string binaryPropertyListFromDictionary(const PlistDictionary& dictionary) {
    plist_t node = dictionaryNode(dictionary);
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(node, &bin, &len);
    std::string out(bin ? bin : "", bin ? len : 0);
    plist_to_bin_free(bin);
    plist_free(node);
    return out;
}

bool writeDictionaryToFile(const PlistDictionary& dictionary, const std::string& path,
                           bool binary) {
    std::string bytes = binary ? binaryPropertyListFromDictionary(dictionary)
                               : xmlPropertyListFromDictionary(dictionary);
    std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

}  // namespace foundation
