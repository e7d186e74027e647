#pragma once
// The interface between the search host and a datastore plug-in.
//
// Threads: the host calls a datastore from one thread at a time and never runs two of its
// methods at once, but that thread need not be the main thread (the search screen calls it on
// its worker thread so that typing never waits), and it may change between calls. A datastore
// keeps no thread-affine state (no UI objects, no thread-local caches) and needs no locks of
// its own for its members. The host's functions (search_host.h) may be called from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/geometry.h"
#include "platform/search/search_query.h"

// The identity of this interface. A bundle registers its datastore class with the identity of
// the header it was built against, and the host refuses a class whose identity differs: a
// stale bundle is turned away before any of its methods is called. Change the number with
// every change to the class below.
inline constexpr char kSearchDatastoreInterface[] = "com.orvandel.quarvel.TLSearchDatastore/3";

// Bytes of an image file (PNG).
using ImageData = std::vector<uint8_t>;

class TLSearchDatastore {
  public:
    virtual ~TLSearchDatastore() = default;

    // The domain numbers the datastore answers for.
    virtual std::vector<int64_t> searchDomains() = 0;
    // The display identifier of a domain.
    virtual std::string displayIdentifierForDomain(int64_t domain) = 0;
    // Runs one query and commits its rows to `resultsPipe` before returning. The list
    // committed is shared with the host, which keeps it without a copy for as long as it
    // shows the rows: the datastore makes a new list for its next query.
    virtual void performQueryWithResultsPipe(const SDSearchQuery& query,
                                             const SDSearchQuery& resultsPipe) = 0;
    // Whether the host must wait for the datastore to say it is complete.
    virtual bool blockDatastoreComplete() { return false; }
    // The icon of a committed row, as PNG data, or empty.
    virtual std::optional<ImageData> imageDataForResultIdentifierDomainSize(uint64_t identifier,
                                                                            uint32_t domain,
                                                                            CGSize size) = 0;
};
