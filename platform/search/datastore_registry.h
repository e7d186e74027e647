#pragma once
// Datastore classes by name. A bundle's executable registers its classes when it is loaded;
// the host then makes the principal class that the bundle's Info.plist names.

#include <functional>
#include <memory>
#include <string>

#include "platform/search/search_datastore.h"

// Makes a new datastore, or null when its initialisation fails. Must not throw.
using DatastoreFactory = std::function<std::shared_ptr<TLSearchDatastore>()>;

// Registers a class; false (and nothing changes) when the name is already taken.
bool registerDatastoreClass(const std::string& className, DatastoreFactory factory);

// Whether a class of that name is registered.
bool isDatastoreClassRegistered(const std::string& className);

// A new instance of the named class, or null when there is no such class or it failed.
std::shared_ptr<TLSearchDatastore> makeDatastore(const std::string& className);

// Registers a datastore class when the library that holds this line is loaded.
#define QV_REGISTER_DATASTORE_CLASS(Class)                                         \
    namespace {                                                                    \
    [[maybe_unused]] const bool registered##Class = registerDatastoreClass(        \
        #Class, [] { return std::shared_ptr<TLSearchDatastore>(Class::make()); }); \
    }
