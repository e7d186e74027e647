#pragma once
// The one Qt application object of a test program, made on first use. Programs with widgets
// ask for a QApplication, the others for a QCoreApplication; a program asks for one kind only,
// as Qt allows one application object per process. Never destroyed: shared UIKit objects may
// still hold widgets, and worker threads may still post events, when the program ends.

#include <QCoreApplication>

template <class Application = QCoreApplication>
Application& testApplication() {
    static int argc = 1;
    static char name[] = "quarvel-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new Application(argc, argv);
    return *application;
}
