/*
 * Backs the device and application singletons and registers their methods with the Objective-C
 * style runtime, so that they can be reached by selector as well as by C++ call. The device
 * methods share one process-wide idiom, which starts as phone and from which the model name is
 * derived. URL requests pass straight to the default workspace, and the application holds its
 * delegate weakly.
 */
#include "platform/uikit/ui_application.h"

#include "platform/foundation/application_workspace.h"

namespace {

// Kept outside the device object, so a second UIDevice would report the same idiom as
// currentDevice().
int64_t& currentIdiom() {
    static int64_t idiom = UIUserInterfaceIdiomPhone;
    return idiom;
}

}  // namespace

// ---- UIDevice

Class* UIDevice::objcClass() {
    static Class* const cls = objc_defineClass(
        "UIDevice", objc_getClass("NSObject"),
        {{"userInterfaceIdiom", imp_implementationWithMethod(&UIDevice::userInterfaceIdiom)},
         {"model", imp_implementationWithMethod(&UIDevice::model)}});
    return cls;
}

std::shared_ptr<UIDevice> UIDevice::currentDevice() {
    static const auto device = std::make_shared<UIDevice>();
    return device;
}

UIDevice::UIDevice() { object_setClass(this, objcClass()); }

int64_t UIDevice::userInterfaceIdiom() const { return currentIdiom(); }

void UIDevice::setUserInterfaceIdiom(int64_t idiom) {
    // Anything but the pad value is stored as phone: 1 stays 1, while 7 becomes 0. model() can
    // therefore test for the pad alone.
    currentIdiom() =
        idiom == UIUserInterfaceIdiomPad ? UIUserInterfaceIdiomPad : UIUserInterfaceIdiomPhone;
}

std::string UIDevice::model() const {
    return currentIdiom() == UIUserInterfaceIdiomPad ? "iPad" : "iPhone";
}

// ---- UIApplication

Class* UIApplication::objcClass() {
    static Class* const cls =
        objc_defineClass("UIApplication", UIResponder::objcClass(),
                         {{"openURL:", imp_implementationWithMethod(&UIApplication::openURL)},
                          {"canOpenURL:", imp_implementationWithMethod(&UIApplication::canOpenURL)},
                          {"statusBarOrientation",
                           imp_implementationWithMethod(&UIApplication::statusBarOrientation)},
                          {"delegate", imp_implementationWithMethod(&UIApplication::delegate)}});
    return cls;
}

std::shared_ptr<UIApplication> UIApplication::sharedApplication() {
    static const auto application = std::make_shared<UIApplication>();
    return application;
}

UIApplication::UIApplication() { object_setClass(this, objcClass()); }

bool UIApplication::openURL(const std::string& url) {
    return foundation::defaultWorkspace().openURL(url);
}

bool UIApplication::canOpenURL(const std::string& url) {
    return foundation::defaultWorkspace().canOpenURL(url);
}

int64_t UIApplication::statusBarOrientation() const { return UIInterfaceOrientationPortrait; }

// Null once the delegate's last owner has released it, as well as before one is set.
id UIApplication::delegate() const { return delegate_.lock(); }

void UIApplication::setDelegate(const id& delegate) { delegate_ = delegate; }
