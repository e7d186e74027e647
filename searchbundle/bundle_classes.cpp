/*
 * Registers the search datastore with the host, through a factory that hands each new instance to
 * a shared pointer.
 */
#include "searchbundle/bundle_classes.h"

#include "platform/search/datastore_registry.h"
#include "searchbundle/datastore.h"

void registerQuarvelBundleClasses() {
    registerDatastoreClass("TLQuarvelSearchDatastore", kSearchDatastoreInterface, [] {
        return std::shared_ptr<TLSearchDatastore>(TLQuarvelSearchDatastore::make());
    });
}
