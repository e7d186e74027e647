#include "platform/foundation/property_list.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/foundation/property_list_guard.h"

namespace foundation {

namespace {

// The seconds a date node holds. libplist's getter casts them to a 32-bit int, which is
// undefined for dates after 2069 or before 1933; its binary writer gives them as stored:
// "bplist00", then the date object, a marker and eight big-endian bytes of a double.
double dateSeconds(plist_t node) {
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bin, &length);
    double seconds = 0;
    if (bin && length >= 17 && static_cast<unsigned char>(bin[8]) == 0x33) {
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits = bits << 8 | static_cast<unsigned char>(bin[9 + k]);
        std::memcpy(&seconds, &bits, sizeof seconds);
    }
    plist_to_bin_free(bin);
    return seconds;
}

// The value of a node, or empty for a kind this reader does not map (a binary UID): such a
// value reads as absent, and its dictionary or array keeps the rest.
// The guard has bounded the depth of this recursion.
std::optional<PlistValue> convert(plist_t node) {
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
        case PLIST_DATE:
            out.value = PlistDate{dateSeconds(node)};
            return out;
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
                if (auto value = convert(item)) array->push_back(std::move(*value));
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
                auto value = convert(item);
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
            // libplist takes a date as 32-bit seconds: one outside their range is written as
            // the nearest they hold, and one that is not a number as the reference date.
            const double seconds =
                std::isnan(d.secondsSince2001)
                    ? 0
                    : std::clamp(d.secondsSince2001, double(std::numeric_limits<int32_t>::min()),
                                 double(std::numeric_limits<int32_t>::max()));
            const double whole = std::trunc(seconds);
            return plist_new_date(static_cast<int32_t>(whole),
                                  static_cast<int32_t>((seconds - whole) * 1e6));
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
    // libplist trusts what it reads: only bytes it can read without harm reach it.
    if (measurePropertyList(bytes).hazard != PlistHazard::None) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    auto value = convert(root);
    plist_free(root);
    return value;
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

}  // namespace foundation
