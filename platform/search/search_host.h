#pragma once
// What the search host offers a datastore: its domain numbers, the commit of a query's rows,
// and the internet requirement of a query. A host may run its datastores on a thread of its own,
// so these may be called from any thread.

#include <cstdint>
#include <string>

#include "platform/search/search_query.h"

// The domain number of a datastore's display identifier and category; the same pair always
// gives the same number within one host process.
int64_t TLDomain(const std::string& displayIdentifier, const std::string& category);

// Hands `results` to the host as the rows of `domain` for the query whose pipe is `pipe`. The
// host may keep the list as long as it shows the rows: a datastore makes a new list for its
// next query instead of changing this one.
void TLCommitResults(SPCommittedResults results, int64_t domain, const SDSearchQuery& pipe);

// Tells the host whether the current query needs the internet.
void TLRequireInternet(bool required);

// The last value given to TLRequireInternet (false before any call).
bool TLRequiresInternet();

// The display identifier registered for a domain number, or "" when none was.
std::string TLDisplayIdentifierForDomain(int64_t domain);

// The category registered for a domain number (the section title the host shows for it), or ""
// when none was.
std::string TLCategoryForDomain(int64_t domain);
