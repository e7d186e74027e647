/*
 * Fills the settings page from a property list in a bundle and makes that loader callable by
 * selector. The loader finds the file, has it turned into specifiers and keeps the identifier and
 * controllers that come back with them.
 */
#include "app/quarvel_list_controller.h"

#include <optional>
#include <string>

#include "platform/foundation/objects/bundle.h"
#include "platform/preferences/page_description.h"

Class* QuarvelListController::objcClass() {
    static Class* const cls = objc_defineClass(
        "QuarvelListController", PSListController::objcClass(),
        {{"loadSpecifiersFromBundle:target:",
          imp_implementationWithMethod(&QuarvelListController::loadSpecifiersFromBundleTarget)}});
    return cls;
}

QuarvelListController::QuarvelListController(CGSize contentSize) : PSListController(contentSize) {
    // The base constructor has run by now, so the object ends up with this class whatever the base
    // set.
    object_setClass(this, objcClass());
}

std::vector<std::shared_ptr<PSSpecifier>> QuarvelListController::loadSpecifiersFromBundleTarget(
    const id& object, const id& target) {
    // An object that is null or no NSBundle leaves this null: nothing is read and the bundle path
    // passed on is empty.
    auto bundle = std::dynamic_pointer_cast<NSBundle>(object);
    const std::string path =
        bundle ? bundle->pathForResourceOfType(kQuarvelPrefsName, kQuarvelPrefsType) : "";
    // Whatever the read gave, even nothing, goes to the framework unchecked.
    std::optional<foundation::PlistDictionary> description;
    if (!path.empty()) description = foundation::dictionaryWithContentsOfFile(path);
    std::vector<id> bundleControllers;
    std::string specifierID;
    // lock() gives null until a shared_ptr owns the controller, so this must not be called from
    // the constructor.
    auto specifiers =
        SpecifiersFromPlist(description ? &*description : nullptr, _specifier, target,
                            kQuarvelPrefsName, bundle ? bundle->bundlePath() : "", nullptr,
                            &specifierID, weak_from_this().lock(), &bundleControllers);
    setSpecifierID(specifierID);
    _bundleControllers = std::make_shared<NSMutableArray>(std::move(bundleControllers));
    return specifiers;
}
