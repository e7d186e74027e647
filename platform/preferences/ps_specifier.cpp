/*
 * Builds the cells of a settings page as runtime objects and looks up their properties. The
 * constructor gives a new specifier the default value handlers and its runtime class, which lets
 * it answer messages sent by selector as well as C++ calls. Property reads go through
 * propertyForKey, and stringProperty narrows its result to text.
 */
#include "platform/preferences/ps_specifier.h"

#include <utility>

std::optional<int64_t> PSCellTypeFromString(const std::string& word) {
    static const std::pair<const char*, int64_t> kWords[] = {
        {"PSGroupCell", PSGroupCell},
        {"PSSwitchCell", PSSwitchCell},
        {"PSButtonCell", PSButtonCell},
        {"PSStaticTextCell", PSStaticTextCell},
    };
    // The whole word must match, case included: "PSSwitchCell" gives 1, "psswitchcell" gives
    // nothing.
    for (const auto& [text, type] : kWords)
        if (word == text) return type;
    return std::nullopt;
}

Class* PSSpecifier::objcClass() {
    // Defined once, on the first call; objc_defineClass returns null for a name that is already
    // taken.
    static Class* const cls =
        objc_defineClass("PSSpecifier", objc_getClass("NSObject"),
                         {{"name", imp_implementationWithMethod(&PSSpecifier::name)},
                          {"setName:", imp_implementationWithMethod(&PSSpecifier::setName)},
                          {"identifier", imp_implementationWithMethod(&PSSpecifier::identifier)}});
    return cls;
}

PSSpecifier::PSSpecifier()
    : getter(selector<"readPreferenceValue:">()),
      setter(selector<"setPreferenceValue:specifier:">()) {
    // The base constructor has set the class to NSObject, which lacks the selectors defined above.
    object_setClass(this, objcClass());
}

PSSpecifier::~PSSpecifier() = default;

void PSSpecifier::setName(const std::string& name) { name_ = name; }

void PSSpecifier::setIdentifier(const std::string& identifier) { identifier_ = identifier; }

void PSSpecifier::setProperties(foundation::PlistDictionary properties) {
    properties_ = std::move(properties);
}

std::string PSSpecifier::stringProperty(const std::string& key) const {
    const foundation::PlistValue* value = propertyForKey(key);
    const std::string* text = value ? value->asString() : nullptr;
    return text ? *text : std::string();
}

// The result points into properties_, so it must not be kept across setProperties.
const foundation::PlistValue* PSSpecifier::propertyForKey(const std::string& key) const {
    auto found = properties_.find(key);
    return found == properties_.end() ? nullptr : &found->second;
}
