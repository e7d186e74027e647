#include "platform/foundation/objects/run_loop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>

void NSRunLoop::runUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void performOnMainThread(std::function<void()> work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!work || !application) return;
    // Queued to the application object, which lives on the main thread: the call is posted to
    // that thread's event queue whichever thread posts it.
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

namespace {

int delayInMilliseconds(double seconds) {
    // Written as a negation so that NaN, like zero and negative delays, gives 0.
    if (!(seconds > 0)) return 0;
    // The cap of 1e6 seconds gives 1e9 ms, which still fits an int; 0.25 becomes 250.
    return static_cast<int>(std::lround(std::min(seconds, 1e6) * 1000));
}

}  // namespace

void performSelectorAfterDelay(id target, SEL sel, double seconds) {
    if (!target || !QCoreApplication::instance()) return;
    // Precise: a coarse timer may fire up to 5% early, and a delay is a promise of at least.
    QTimer::singleShot(delayInMilliseconds(seconds), Qt::PreciseTimer, QCoreApplication::instance(),
                       [target = std::move(target), sel] { msgSend(target, sel); });
}

void performSelectorWithObjectAfterDelay(id target, SEL sel, id object, double seconds) {
    if (!target || !QCoreApplication::instance()) return;
    QTimer::singleShot(delayInMilliseconds(seconds), Qt::PreciseTimer, QCoreApplication::instance(),
                       [target = std::move(target), sel, object = std::move(object)] {
                           msgSend(target, sel, object);
                       });
}
