/*
 * Wraps a vector of object pointers and registers its append, count and lookup methods under their
 * selectors.
 */
#include "platform/foundation/objects/mutable_array.h"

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

// Null is stored like any other entry, so a null from objectAtIndex() does not prove the index was
// out of range.
void NSMutableArray::addObject(const id& object) { objects.push_back(object); }

id NSMutableArray::objectAtIndex(int64_t index) const {
    if (index < 0 || index >= count()) return nullptr;
    return objects[static_cast<size_t>(index)];
}
