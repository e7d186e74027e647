#pragma once
// The interface between the search host and a datastore plug-in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/geometry.h"
#include "platform/search/search_query.h"

// Bytes of an image file (PNG).
using ImageData = std::vector<uint8_t>;

class TLSearchDatastore {
  public:
    virtual ~TLSearchDatastore() = default;

    // The domain numbers the datastore answers for.
    virtual std::vector<int64_t> searchDomains() = 0;
    // The display identifier of a domain.
    virtual std::string displayIdentifierForDomain(int64_t domain) = 0;
    // Runs one query and commits its rows to `resultsPipe` before returning.
    virtual void performQueryWithResultsPipe(const SDSearchQuery& query,
                                             const SDSearchQuery& resultsPipe) = 0;
    // Whether the host must wait for the datastore to say it is complete.
    virtual bool blockDatastoreComplete() { return false; }
    // The icon of a committed row, as PNG data, or empty.
    virtual std::optional<ImageData> imageDataForResultIdentifierDomainSize(uint64_t identifier,
                                                                            uint32_t domain,
                                                                            CGSize size) = 0;
};
