#pragma once
// A row of a table: its section and its row in that section. Tables hand one to their data
// source and delegate for every row they ask about.

#include <cstdint>
#include <memory>

#include "platform/runtime/runtime.h"

class NSIndexPath : public objc_object {
  public:
    static Class* objcClass();
    NSIndexPath(int64_t section, int64_t row);

    static std::shared_ptr<NSIndexPath> indexPathForRowInSection(int64_t row, int64_t section);

    // "section" and "row" are also answered by selector.
    int64_t section() const { return section_; }
    int64_t row() const { return row_; }
    bool isEqual(const NSIndexPath& other) const {
        return section_ == other.section_ && row_ == other.row_;
    }

  private:
    int64_t section_;
    int64_t row_;
};
