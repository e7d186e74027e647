// url-recorder: an application for the main loop's tests. Its delegate prints "launched" when
// the launch message comes and "url <URL>" for each URL it is given (with " from <sender>" when
// the platform names one), one line each, at once.

#include <cstdio>
#include <memory>
#include <string>

#include "platform/uikit/ui_application_main.h"
#include "platform/uikit/ui_window.h"

namespace {

class UrlRecorder : public objc_object {
  public:
    static Class* objcClass() {
        static Class* const cls = [] {
            Class* made = objc_defineClass("UrlRecorder", objc_getClass("NSObject"),
                                           {{"application:didFinishLaunchingWithOptions:",
                                             imp_implementationWithMethod(&UrlRecorder::launched)},
                                            {"application:openURL:sourceApplication:annotation:",
                                             imp_implementationWithMethod(&UrlRecorder::openURL)}});
            class_addMethod(objc_getMetaClass(made), sel_registerName("new"),
                            imp_implementationWithFunction([](const id&, SEL) -> id {
                                return std::make_shared<UrlRecorder>();
                            }),
                            nullptr);
            return made;
        }();
        return cls;
    }
    UrlRecorder() { object_setClass(this, objcClass()); }

    bool launched(const id&, const id&) {
        window_ = std::make_shared<UIWindow>();
        window_->makeKeyAndVisible();
        say("launched");
        return true;
    }
    bool openURL(const id&, const std::string& url, const std::string& sender, const id&) {
        say("url " + url + (sender.empty() ? "" : " from " + sender));
        return true;
    }

  private:
    static void say(const std::string& line) {
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    }
    std::shared_ptr<UIWindow> window_;
};

}  // namespace

int main(int argc, char** argv) {
    UrlRecorder::objcClass();
    return UIApplicationMain(argc, argv, "", "UrlRecorder");
}
