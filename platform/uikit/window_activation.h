#pragma once
// Bringing a window forward for the start that asked for it. A program a desktop launcher starts
// gets the launch's startup ID (DESKTOP_STARTUP_ID, the freedesktop startup notification
// protocol); the toolkit names it on the program's first window and ends the launch when that
// window shows. A later start that hands its show to the running instance passes its own ID
// along, and the instance shows the window with it here: the window manager then knows the
// show follows the user's own request (and the time of it) instead of preventing it as focus
// stealing, and the launcher stops its busy cursor.

#include <string>

class QWidget;

// This start's startup ID, or empty when the environment names none or what it names is not
// one (see UIApplicationIsStartupId).
std::string UIApplicationStartupId();

// Whether `id` can be a startup ID: 1 to 200 printable ASCII characters, no blank.
bool UIApplicationIsStartupId(const std::string& id);

// Shows, raises and activates `window`; with a startup ID (on X11), names it on the window
// before the show and ends its launch after it.
void UIApplicationBringForward(QWidget* window, const std::string& startupId);
