#pragma once
// Datastore classes by name. A bundle's executable registers its classes when it is loaded,
// each with the identity of the datastore interface it was built against; the host then checks
// that identity and makes the principal class that the bundle's Info.plist names.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/search/search_datastore.h"

// Makes a new datastore, or null when its initialisation fails. Must not throw.
using DatastoreFactory = std::function<std::shared_ptr<TLSearchDatastore>()>;

// Registers a class built against the datastore interface `interfaceIdentity`; false (and
// nothing changes) when the name is already taken.
bool registerDatastoreClass(const std::string& className, std::string interfaceIdentity,
                            DatastoreFactory factory);

// The interface identity a class was registered with, or empty when no class has that name.
std::optional<std::string> datastoreClassInterface(const std::string& className);

// A new instance of the named class, or null when there is no such class or it failed.
std::shared_ptr<TLSearchDatastore> makeDatastore(const std::string& className);
