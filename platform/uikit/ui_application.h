#pragma once
// The application object and the device it runs on.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/ui_responder.h"

inline constexpr int64_t UIUserInterfaceIdiomPhone = 0;
inline constexpr int64_t UIUserInterfaceIdiomPad = 1;

inline constexpr int64_t UIInterfaceOrientationPortrait = 1;

// The device: which kind it is. Programs set the idiom at start (`--idiom`), tests per case.
class UIDevice : public objc_object {
  public:
    static Class* objcClass();
    static std::shared_ptr<UIDevice> currentDevice();
    UIDevice();

    // "userInterfaceIdiom": UIUserInterfaceIdiomPhone (the default) or UIUserInterfaceIdiomPad.
    int64_t userInterfaceIdiom() const;
    void setUserInterfaceIdiom(int64_t idiom);
    // "iPhone" or "iPad".
    std::string model() const;
};

// The running application. URLs are answered by the desktop's application workspace.
class UIApplication : public UIResponder {
  public:
    static Class* objcClass();
    static std::shared_ptr<UIApplication> sharedApplication();
    UIApplication();

    // "openURL:": hands the URL to its handler; false when none took it.
    bool openURL(const std::string& url);
    // "canOpenURL:": whether some installed application handles the URL.
    bool canOpenURL(const std::string& url);
    // Always portrait (1).
    int64_t statusBarOrientation() const;

    // "delegate": the application delegate, which the main loop (ui_application_main.h) makes
    // and keeps alive; not kept alive here.
    id delegate() const;
    void setDelegate(const id& delegate);

  private:
    std::weak_ptr<objc_object> delegate_;
};
