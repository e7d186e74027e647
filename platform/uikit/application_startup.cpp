#include "platform/uikit/application_startup.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<DesktopServicesHook> desktopServices{nullptr};

}  // namespace

void UIApplicationSetDesktopServices(DesktopServicesHook install) { desktopServices = install; }

void UIApplicationInstallDesktopServices() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        if (const DesktopServicesHook install = desktopServices.load()) install();
    });
}
