/*
 * Gives a few Foundation classes a runtime class, so that their objects can take messages as well
 * as C++ calls. Each objcClass builds its class on first use, and the constructors defined here
 * store it in the new object with object_setClass. The two delayed-message functions move their
 * arguments into the callback of a single-shot Qt timer, which sends the message when it fires.
 */
#include "platform/uikit/ns_objects.h"

#include <QCoreApplication>
#include <QTimer>
#include <cmath>

Class* NSIndexPath::objcClass() {
    // A local static is initialized once, even when threads race to it, so the class is defined a
    // single time.
    static Class* const cls =
        objc_defineClass("NSIndexPath", objc_getClass("NSObject"),
                         {{"section", imp_implementationWithMethod(&NSIndexPath::section)},
                          {"row", imp_implementationWithMethod(&NSIndexPath::row)}});
    return cls;
}

NSIndexPath::NSIndexPath(int64_t section, int64_t row) : section_(section), row_(row) {
    object_setClass(this, objcClass());
}

std::shared_ptr<NSIndexPath> NSIndexPath::indexPathForRowInSection(int64_t row, int64_t section) {
    // The arguments change places: row 3 in section 1 arrives as (3, 1) and is constructed as (1,
    // 3).
    return std::make_shared<NSIndexPath>(section, row);
}

Class* NSMutableArray::objcClass() {
    static Class* const cls = objc_defineClass(
        "NSMutableArray", objc_getClass("NSObject"),
        {{"addObject:", imp_implementationWithMethod(&NSMutableArray::addObject)},
         {"count", imp_implementationWithMethod(&NSMutableArray::count)},
         {"objectAtIndex:", imp_implementationWithMethod(&NSMutableArray::objectAtIndex)}});
    return cls;
}

NSMutableArray::NSMutableArray() { object_setClass(this, objcClass()); }

NSMutableArray::NSMutableArray(std::vector<id> initial) : objects(std::move(initial)) {
    object_setClass(this, objcClass());
}

void NSMutableArray::addObject(const id& object) { objects.push_back(object); }

id NSMutableArray::objectAtIndex(int64_t index) const {
    // The signed test comes before the cast, which would turn -1 into a huge index. With two
    // objects, indexes 0 and 1 are valid and 2 gives null.
    if (index < 0 || index >= count()) return nullptr;
    return objects[static_cast<size_t>(index)];
}

Class* NSError::objcClass() {
    static Class* const cls = objc_defineClass("NSError", objc_getClass("NSObject"));
    return cls;
}

NSError::NSError() { object_setClass(this, objcClass()); }

NSError::NSError(std::string domain, int64_t code, std::string localizedDescription)
    : domain(std::move(domain)), code(code), localizedDescription(std::move(localizedDescription)) {
    object_setClass(this, objcClass());
}

namespace {

int delayInMilliseconds(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, also gives no delay.
    if (!(seconds > 0)) return 0;
    // The cap keeps the result inside an int: 1e6 seconds are 1e9 milliseconds, below the limit of
    // about 2.147e9. A delay of 0.25 gives 250.
    return static_cast<int>(std::lround(std::min(seconds, 1e6) * 1000));
}

}  // namespace

void performSelectorAfterDelay(id target, SEL sel, double seconds) {
    if (!target || !QCoreApplication::instance()) return;
    // The application is the timer's context object, so the message is dropped if the application
    // is destroyed first.
    QTimer::singleShot(delayInMilliseconds(seconds), QCoreApplication::instance(),
                       [target = std::move(target), sel] { msgSend(target, sel); });
}

void performSelectorWithObjectAfterDelay(id target, SEL sel, id object, double seconds) {
    if (!target || !QCoreApplication::instance()) return;
    // Only the target is checked; a null object is passed on as the argument.
    QTimer::singleShot(delayInMilliseconds(seconds), QCoreApplication::instance(),
                       [target = std::move(target), sel, object = std::move(object)] {
                           msgSend(target, sel, object);
                       });
}
