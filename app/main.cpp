// QuarvelApp: the settings application. Shows the settings page, links and unlinks Dropbox and
// takes the upload requests the search screen sends as quarvel:// URLs (ui_application_main.h
// tells how a later start hands its URLs to the running one).

#include "app/qv_application.h"
#include "platform/services/desktop_workspace.h"
#include "platform/uikit/application_startup.h"
#include "platform/uikit/ui_application_main.h"

int main(int argc, char** argv) {
    // The delegate's class is found by name, so it is registered first.
    QVApplication::objcClass();
    // Opening the sign-in page and starting other applications go through the desktop.
    UIApplicationSetDesktopServices(services::installDesktopWorkspace);
    return UIApplicationMain(argc, argv, "", kQVApplicationClassName);
}
