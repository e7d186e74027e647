// The bundle's executable: registers its principal class with the host when loaded.

#include "searchbundle/bundle_classes.h"

namespace {
[[maybe_unused]] const bool registered = (registerQuarvelBundleClasses(), true);
}
