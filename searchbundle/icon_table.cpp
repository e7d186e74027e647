/*
 * Maps row identifiers to icon numbers with linear probing in one array. Inserting makes room
 * first, so an empty slot is left to end every probe, and inserting and finding then share one
 * slot search. Entries are never removed singly, so a probe chain has no gaps.
 */
#include "searchbundle/icon_table.h"

#include <algorithm>
#include <bit>

void IconTable::clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{kEmpty, 0});
    size_ = 0;
}

void IconTable::reserve(size_t count) {
    // Nine entries need 18 slots, more than 16, so the table grows to 32. The minimum of 16 also
    // keeps the shift in slotOf below 64.
    if (count * 2 > slots_.size()) rehash(std::bit_ceil(std::max<size_t>(count * 2, 16)));
}

size_t IconTable::slotOf(uint32_t identifier) const {
    // Fibonacci hashing spreads neighbouring identifiers over the table; linear probing
    // finds the identifier or the empty slot where it belongs.
    const int bits = std::countr_zero(slots_.size());
    size_t slot = static_cast<size_t>((identifier * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    while (slots_[slot].identifier != kEmpty && slots_[slot].identifier != identifier)
        slot = (slot + 1) & (slots_.size() - 1);
    return slot;
}

void IconTable::rehash(size_t capacity) {
    std::vector<Slot> old(capacity, Slot{kEmpty, 0});
    // Swapped before the loop, because slotOf probes slots_ and must see the new, empty array.
    old.swap(slots_);
    for (const Slot& slot : old)
        if (slot.identifier != kEmpty) slots_[slotOf(slot.identifier)] = slot;
}

void IconTable::insertOrAssign(uint64_t identifier, uint32_t icon) {
    if (identifier >= kEmpty) return;
    reserve(size_ + 1);
    Slot& slot = slots_[slotOf(static_cast<uint32_t>(identifier))];
    if (slot.identifier == kEmpty) ++size_;
    slot = Slot{static_cast<uint32_t>(identifier), icon};
}

std::optional<uint32_t> IconTable::find(uint64_t identifier) const {
    if (identifier >= kEmpty || slots_.empty()) return std::nullopt;
    const Slot& slot = slots_[slotOf(static_cast<uint32_t>(identifier))];
    if (slot.identifier == kEmpty) return std::nullopt;
    return slot.icon;
}
