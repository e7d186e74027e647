// Type encodings: reading a given encoding type by type and checking it against the one an
// implementation's C++ signature gives, with the same named codes that derive that one.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/runtime_internal.h"

using objc_internal::report;

namespace {

bool is(char c, objc_typeCode code) { return c == static_cast<char>(code); }

// Reads an encoding type by type; appends each type's leading code (after qualifiers) to
// `codes`. Stack offsets between types are skipped. False when malformed.
bool readType(std::string_view types, std::size_t& at, std::string* codes);

void skipDigits(std::string_view types, std::size_t& at) {
    while (at < types.size() && types[at] >= '0' && types[at] <= '9') {
        ++at;
    }
}

// Skips a quoted class or field name that starts at `at`.
bool skipName(std::string_view types, std::size_t& at) {
    std::size_t end = types.find(static_cast<char>(OBJC_TYPE_NAME_QUOTE), at + 1);
    if (end == std::string_view::npos) {
        return false;
    }
    at = end + 1;
    return true;
}

// A struct or union after its opening code: a name, then optionally "=" and the fields.
bool readAggregate(std::string_view types, std::size_t& at, objc_typeCode close) {
    while (at < types.size() && !is(types[at], OBJC_TYPE_FIELDS) && !is(types[at], close)) {
        ++at;
    }
    if (at < types.size() && is(types[at], OBJC_TYPE_FIELDS)) {
        ++at;
        while (at < types.size() && !is(types[at], close)) {
            if (is(types[at], OBJC_TYPE_NAME_QUOTE)) {
                if (!skipName(types, at)) return false;
                continue;
            }
            if (!readType(types, at, nullptr)) {
                return false;
            }
        }
    }
    if (at >= types.size()) {
        return false;
    }
    ++at;
    return true;
}

bool readType(std::string_view types, std::size_t& at, std::string* codes) {
    while (at < types.size() &&
           std::string_view(objc_typeQualifiers).find(types[at]) != std::string_view::npos) {
        ++at;
    }
    if (at >= types.size()) {
        return false;
    }
    const char code = types[at++];
    if (codes) {
        codes->push_back(code);
    }
    switch (static_cast<objc_typeCode>(code)) {
        case OBJC_TYPE_CHAR:
        case OBJC_TYPE_INT:
        case OBJC_TYPE_SHORT:
        case OBJC_TYPE_LONG:
        case OBJC_TYPE_LONG_LONG:
        case OBJC_TYPE_UCHAR:
        case OBJC_TYPE_UINT:
        case OBJC_TYPE_USHORT:
        case OBJC_TYPE_ULONG:
        case OBJC_TYPE_ULONG_LONG:
        case OBJC_TYPE_FLOAT:
        case OBJC_TYPE_DOUBLE:
        case OBJC_TYPE_LONG_DOUBLE:
        case OBJC_TYPE_BOOL:
        case OBJC_TYPE_VOID:
        case OBJC_TYPE_CHAR_POINTER:
        case OBJC_TYPE_CLASS:
        case OBJC_TYPE_SEL:
        case OBJC_TYPE_UNDEFINED:
            return true;
        case OBJC_TYPE_ID:
            if (at < types.size() && is(types[at], OBJC_TYPE_UNDEFINED)) {  // a block
                ++at;
            } else if (at < types.size() && is(types[at], OBJC_TYPE_NAME_QUOTE)) {
                return skipName(types, at);
            }
            return true;
        case OBJC_TYPE_POINTER:
            return readType(types, at, nullptr);
        case OBJC_TYPE_BITFIELD: {
            std::size_t start = at;
            skipDigits(types, at);
            return at > start;
        }
        case OBJC_TYPE_ARRAY_BEGIN:
            skipDigits(types, at);
            if (!readType(types, at, nullptr) || at >= types.size() ||
                !is(types[at], OBJC_TYPE_ARRAY_END)) {
                return false;
            }
            ++at;
            return true;
        case OBJC_TYPE_STRUCT_BEGIN:
            return readAggregate(types, at, OBJC_TYPE_STRUCT_END);
        case OBJC_TYPE_UNION_BEGIN:
            return readAggregate(types, at, OBJC_TYPE_UNION_END);
        default:
            return false;
    }
}

// One code per type of the encoding, or nothing when it is malformed.
std::optional<std::string> typeCodes(std::string_view types) {
    std::string codes;
    std::size_t at = 0;
    while (at < types.size()) {
        if (!readType(types, at, &codes)) {
            return std::nullopt;
        }
        skipDigits(types, at);
    }
    return codes;
}

std::string arguments(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " argument" : " arguments");
}

// Where the result, self and _cmd stand in the codes of a method's encoding.
constexpr std::size_t kResult = 0;
constexpr std::size_t kSelf = 1;
constexpr std::size_t kCommand = 2;
constexpr std::size_t kFirstArgument = 3;

}  // namespace

namespace objc_internal {

std::optional<std::string> checkedEncoding(Class* cls, SEL sel, const IMP& imp, const char* types) {
    const std::string& derived = imp->typeEncoding();
    if (!types || !*types) {
        return derived;
    }
    std::string where = methodName(cls, sel) + ": type encoding \"" + types + "\" ";
    std::optional<std::string> given = typeCodes(types);
    if (!given || given->size() < kFirstArgument) {
        report(where + "is malformed");
        return std::nullopt;
    }
    const std::string wanted = *typeCodes(derived);
    if (given->size() != wanted.size()) {
        report(where + "describes " + arguments(given->size() - kFirstArgument) +
               " but the implementation takes " + std::to_string(wanted.size() - kFirstArgument));
        return std::nullopt;
    }
    // A class method's self is a class.
    if ((!is((*given)[kSelf], OBJC_TYPE_ID) && !is((*given)[kSelf], OBJC_TYPE_CLASS)) ||
        !is((*given)[kCommand], OBJC_TYPE_SEL)) {
        report(where + "does not start its arguments with self and _cmd (\"" +
               objc_detail::type_code<id>() + objc_detail::type_code<SEL>() + "\")");
        return std::nullopt;
    }
    if (is((*given)[kResult], OBJC_TYPE_VOID) != is(wanted[kResult], OBJC_TYPE_VOID)) {
        report(where + "and the implementation disagree on a void result (implementation: " +
               typeName(imp->signature()) + ")");
        return std::nullopt;
    }
    for (std::size_t i = kFirstArgument; i < wanted.size(); ++i) {
        if (is((*given)[i], OBJC_TYPE_SEL) != is(wanted[i], OBJC_TYPE_SEL)) {
            report(where + "and the implementation disagree on which arguments are selectors " +
                   "(implementation: " + typeName(imp->signature()) + ")");
            return std::nullopt;
        }
    }
    return std::string(types);
}

}  // namespace objc_internal
