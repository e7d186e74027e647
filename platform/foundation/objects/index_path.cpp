/*
 * Pairs a section with a row and lets the runtime class answer both getters by selector.
 */
#include "platform/foundation/objects/index_path.h"

Class* NSIndexPath::objcClass() {
    static Class* const cls =
        objc_defineClass("NSIndexPath", objc_getClass("NSObject"),
                         {{"section", imp_implementationWithMethod(&NSIndexPath::section)},
                          {"row", imp_implementationWithMethod(&NSIndexPath::row)}});
    return cls;
}

NSIndexPath::NSIndexPath(int64_t section, int64_t row) : section_(section), row_(row) {
    object_setClass(this, objcClass());
}

// Row comes first here but second in the constructor: row 3 of section 1 becomes NSIndexPath(1,
// 3).
std::shared_ptr<NSIndexPath> NSIndexPath::indexPathForRowInSection(int64_t row, int64_t section) {
    return std::make_shared<NSIndexPath>(section, row);
}
