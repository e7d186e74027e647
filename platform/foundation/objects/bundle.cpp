/*
 * Finds resource files in a bundle directory and registers the class with its selectors in the
 * object runtime. The main bundle is the directory of the running executable.
 */
#include "platform/foundation/objects/bundle.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/foundation/file_manager.h"

Class* NSBundle::objcClass() {
    static Class* const cls =
        objc_defineClass("NSBundle", objc_getClass("NSObject"),
                         {{"bundlePath", imp_implementationWithMethod(&NSBundle::bundlePath)},
                          {"pathForResource:ofType:",
                           imp_implementationWithMethod(&NSBundle::pathForResourceOfType)}});
    return cls;
}

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
    // Worked out once; an executable at /opt/x/bin/app gives /opt/x/bin. If the link cannot be
    // read the path stays empty, and each resource lookup then returns "".
    static const auto bundle = [] {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        return std::make_shared<NSBundle>(error ? std::string()
                                                : executable.parent_path().string());
    }();
    return bundle;
}

NSBundle::NSBundle(std::string path) : path_(std::move(path)) {
    object_setClass(this, objcClass());
}

std::string NSBundle::pathForResourceOfType(const std::string& name,
                                            const std::string& type) const {
    if (path_.empty() || name.empty()) return "";
    // The dot is added only with a type: "icon" and "png" give "icon.png", while an empty type
    // leaves "icon".
    const std::string path = path_ + "/" + name + (type.empty() ? "" : "." + type);
    return foundation::fileExistsAtPath(path) ? path : "";
}
