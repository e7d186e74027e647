// The bundle's executable: registers its principal class with the host when loaded.

#include "platform/search/datastore_registry.h"
#include "searchbundle/datastore.h"

QV_REGISTER_DATASTORE_CLASS(TLQuarvelSearchDatastore)
