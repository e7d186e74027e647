#pragma once
// A list of objects that messages pass around, such as the items a menu shows.

#include <cstdint>
#include <vector>

#include "platform/runtime/runtime.h"

class NSMutableArray : public objc_object {
  public:
    static Class* objcClass();
    NSMutableArray();
    explicit NSMutableArray(std::vector<id> initial);

    // "addObject:", "count" and "objectAtIndex:" are also answered by selector.
    void addObject(const id& object);
    int64_t count() const { return static_cast<int64_t>(objects.size()); }
    // The object at `index`, or null when the index is out of range.
    id objectAtIndex(int64_t index) const;

    std::vector<id> objects;
};
