/*
 * Gives every error object a single runtime class, defined on first use and held in a static from
 * then on.
 */
#include "platform/foundation/objects/error.h"

Class* NSError::objcClass() {
    static Class* const cls = objc_defineClass("NSError", objc_getClass("NSObject"));
    return cls;
}

NSError::NSError() { object_setClass(this, objcClass()); }

NSError::NSError(std::string domain, int64_t code, std::string localizedDescription)
    : domain(std::move(domain)), code(code), localizedDescription(std::move(localizedDescription)) {
    object_setClass(this, objcClass());
}
