#pragma once
// The start-up every window program of the platform goes through: the search screen and the
// applications that UIApplicationMain runs.
//
// The desktop services: the platform's UIKit cannot reach the desktop's services (the
// application workspace that opens URLs and starts applications lives beside it, in
// platform/services), so each program's main names them once, with
// UIApplicationSetDesktopServices, before it starts. The start-up runs that hook once, after
// the Qt application object exists and before the first window or the delegate's launch. A
// program that names none runs with foundation's empty workspace: nothing can be opened or
// started.

// Installs the desktop's services into the process (services::installDesktopWorkspace).
using DesktopServicesHook = void (*)();

// The hook the start-up runs; the last one given counts.
void UIApplicationSetDesktopServices(DesktopServicesHook install);

// Runs the hook given (if any), once per process however often it is called.
void UIApplicationInstallDesktopServices();
