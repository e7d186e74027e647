#pragma once
// The icons of one query's rows: a row identifier to the number of an icon path. Identifiers
// are the datastore's own, below 2^32 - 1; a larger one is never stored and never found. The
// table is one open-addressed array of 8-byte slots, so a listing of many rows pays a few bytes
// per row and no allocation per row for its icons.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class IconTable {
  public:
    // Removes every entry; the room stays for the next query.
    void clear();
    // Makes room for `count` entries at once.
    void reserve(size_t count);
    // Sets the icon of `identifier`, replacing the one it had.
    void insertOrAssign(uint64_t identifier, uint32_t icon);
    // The icon of `identifier`, or nothing.
    std::optional<uint32_t> find(uint64_t identifier) const;
    bool contains(uint64_t identifier) const { return find(identifier).has_value(); }
    size_t size() const { return size_; }

  private:
    struct Slot {
        uint32_t identifier;
        uint32_t icon;
    };
    static constexpr uint32_t kEmpty = UINT32_MAX;

    size_t slotOf(uint32_t identifier) const;
    void rehash(size_t capacity);

    std::vector<Slot> slots_;  // a power of two in size, at most half full
    size_t size_ = 0;
};
