#pragma once
// Small Foundation objects that UIKit calls pass around: index paths, mutable arrays, errors,
// and the delayed message.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/runtime.h"

// A row of a table: its section and its row in that section.
class NSIndexPath : public objc_object {
  public:
    static Class* objcClass();
    NSIndexPath(int64_t section, int64_t row);

    static std::shared_ptr<NSIndexPath> indexPathForRowInSection(int64_t row, int64_t section);

    int64_t section() const { return section_; }
    int64_t row() const { return row_; }
    bool isEqual(const NSIndexPath& other) const {
        return section_ == other.section_ && row_ == other.row_;
    }

  private:
    int64_t section_;
    int64_t row_;
};

// A list of objects.
class NSMutableArray : public objc_object {
  public:
    static Class* objcClass();
    NSMutableArray();
    explicit NSMutableArray(std::vector<id> initial);

    void addObject(const id& object);
    int64_t count() const { return static_cast<int64_t>(objects.size()); }
    // The object at `index`, or null when the index is out of range.
    id objectAtIndex(int64_t index) const;

    std::vector<id> objects;
};

// What went wrong, as the device's error objects tell it.
class NSError : public objc_object {
  public:
    static Class* objcClass();
    NSError();
    NSError(std::string domain, int64_t code, std::string localizedDescription);

    std::string domain;
    int64_t code = 0;
    std::string localizedDescription;
};

// Sends `sel` (no argument) to `target` from the event loop `seconds` from now; the target is
// kept alive until then. Nothing happens without a running Qt application.
void performSelectorAfterDelay(id target, SEL sel, double seconds);
// The same, passing `object` as the one argument.
void performSelectorWithObjectAfterDelay(id target, SEL sel, id object, double seconds);
