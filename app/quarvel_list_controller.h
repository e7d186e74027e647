#pragma once
// The settings page of QuarvelApp: a list of the Preferences framework whose cells come from
// the page description "QuarvelPrefs.plist" in the application's bundle.

#include <memory>
#include <vector>

#include "platform/preferences/ps_list_controller.h"

// The page description's name and type in the bundle.
inline constexpr const char* kQuarvelPrefsName = "QuarvelPrefs";
inline constexpr const char* kQuarvelPrefsType = "plist";

class QuarvelListController : public PSListController {
  public:
    static Class* objcClass();
    explicit QuarvelListController(CGSize contentSize);

    // "loadSpecifiersFromBundle:target:": the specifiers of the bundle's page description, each
    // with `target` as its target. Sets the page's specifier identifier and bundle controllers.
    // A description that is missing or broken gives what can be read of it (often nothing).
    std::vector<std::shared_ptr<PSSpecifier>> loadSpecifiersFromBundleTarget(const id& bundle,
                                                                             const id& target);
};
