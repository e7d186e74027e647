#pragma once
// The program's heap on the kernel's 2 MiB pages. A listing touches a few hundred bytes of new
// memory per entry, once; on 4 KiB pages each first touch of a page is a fault of its own,
// which on a virtual machine costs about as much as reading the entry.

#include <cstddef>

// Gives the heap `bytes` of room above what it holds, asks the kernel to back that room with
// huge pages where it can, and has every thread and every large block allocate there. Call
// first thing in main, before any thread starts. Where huge pages are not offered this only
// reserves address space; where a limit on the data or the address space leaves no room for
// `bytes`, the heap grows as it would have.
void putHeapOnHugePages(size_t bytes);
