#pragma once
// The program's heap on the kernel's 2 MiB pages. A listing touches a few hundred bytes of new
// memory per entry, once; on 4 KiB pages each first touch of a page is a fault of its own,
// which on a virtual machine costs about as much as reading the entry.

#include <cstddef>
#include <string>
#include <vector>

// Gives the heap `bytes` of room above what it holds, asks the kernel to back that room with
// huge pages where it can, and has every thread and every large block allocate there. Call
// early in main, before any thread starts or much is allocated. Where huge pages are not offered
// this only reserves address space; where a limit on the data or the address space leaves no room
// for `bytes`, the heap grows as it would have.
void putHeapOnHugePages(size_t bytes);

// Whether one of `paths` is a folder large enough for huge pages to pay: its entry table holds
// some hundreds of entries or more. Setting the heap up clears a whole huge page and maps room that
// the process's end takes down again, which costs more than a small listing's own page faults.
bool listingWorthHugePages(const std::vector<std::string>& paths);
