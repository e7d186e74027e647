/*
 * Turns a page description into a flat list of specifiers, in the order of its items, with group
 * cells standing among the rows. SpecifiersFromPlist fills in the page's title and identifier
 * first, then hands each item that is a dictionary to specifierOf, which returns null for one that
 * makes no cell. Strings are read through stringOf, so absent, mistyped and empty ones take the
 * same path.
 */
#include "platform/preferences/page_description.h"

namespace {

// The result is a copy, empty when the key is missing or its value is not a string, so callers
// need only test empty().
std::string stringOf(const foundation::PlistDictionary& dictionary, const char* key) {
    auto found = dictionary.find(key);
    const std::string* text = found == dictionary.end() ? nullptr : found->second.asString();
    return text ? *text : std::string();
}

// The selector a string names, or `fallback` when it names none.
SEL selectorOf(const foundation::PlistDictionary& item, const char* key, SEL fallback) {
    const std::string name = stringOf(item, key);
    // Registering gives a selector for any name, whether or not a method for it exists.
    return name.empty() ? fallback : sel_registerName(name);
}

std::shared_ptr<PSSpecifier> specifierOf(const foundation::PlistDictionary& item,
                                         const id& target) {
    const auto type = PSCellTypeFromString(stringOf(item, "cell"));
    if (!type) return nullptr;
    // A switch without its key and domain could store nothing.
    if (*type == PSSwitchCell &&
        (stringOf(item, "key").empty() || stringOf(item, "defaults").empty()))
        return nullptr;
    auto specifier = std::make_shared<PSSpecifier>();
    specifier->setCellType(*type);
    specifier->setName(stringOf(item, "label"));
    const std::string identifier = stringOf(item, "id");
    // Reads back the name set above, so setName has to come first.
    specifier->setIdentifier(identifier.empty() ? specifier->name() : identifier);
    // The whole item is kept, so that keys not read here, such as "footerText" and "default", can
    // be looked up on the specifier later.
    specifier->setProperties(item);
    specifier->setTarget(target);
    specifier->action = selectorOf(item, "action", nullptr);
    // The fallback is the handler the new specifier already has, so an item without "get" or "set"
    // leaves it as it was; "action" falls back to null instead.
    specifier->getter = selectorOf(item, "get", specifier->getter);
    specifier->setter = selectorOf(item, "set", specifier->setter);
    return specifier;
}

}  // namespace

std::vector<std::shared_ptr<PSSpecifier>> SpecifiersFromPlist(
    const foundation::PlistDictionary* plist, const std::shared_ptr<PSSpecifier>& /*parent*/,
    const id& target, const std::string& plistName, const std::string& /*bundlePath*/,
    std::string* title, std::string* specifierID, const id& /*controller*/,
    std::vector<id>* /*bundleControllers*/) {
    std::vector<std::shared_ptr<PSSpecifier>> specifiers;
    // Both results are written before the early returns below, so the caller gets them even when
    // there are no cells. Either pointer may be null.
    if (title) *title = plist ? stringOf(*plist, "title") : "";
    if (specifierID) {
        const std::string identifier = plist ? stringOf(*plist, "id") : "";
        *specifierID = identifier.empty() ? plistName : identifier;
    }
    if (!plist) return specifiers;
    auto items = plist->find("items");
    if (items == plist->end()) return specifiers;
    const auto* array = std::get_if<std::shared_ptr<foundation::PlistArray>>(&items->second.value);
    // The first test catches a value of another type, the second an array value whose pointer is
    // null.
    if (!array || !*array) return specifiers;
    for (const foundation::PlistValue& value : **array) {
        const foundation::PlistDictionary* item = value.asDictionary();
        if (!item) continue;
        if (auto specifier = specifierOf(*item, target)) specifiers.push_back(std::move(specifier));
    }
    return specifiers;
}
