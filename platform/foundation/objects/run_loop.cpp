#include "platform/foundation/objects/run_loop.h"

#include <QCoreApplication>
#include <QEventLoop>

void NSRunLoop::runUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
