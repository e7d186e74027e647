#include "platform/foundation/byte_count_formatter.h"

#include <cstdint>

namespace foundation {

namespace {

void appendGrouped(std::string& out, uint64_t n) {
    std::string digits = std::to_string(n);
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
}

}  // namespace

std::string stringFromByteCount(int64_t byteCount) {
    if (byteCount == 0) return "Zero KB";
    std::string out;
    // Negating the smallest value overflows; its magnitude fits an unsigned number.
    uint64_t magnitude = static_cast<uint64_t>(byteCount);
    if (byteCount < 0) {
        out.push_back('-');
        magnitude = 0 - magnitude;
    }
    if (magnitude < 1000) {
        appendGrouped(out, magnitude);
        out += magnitude == 1 ? " byte" : " bytes";
        return out;
    }
    // Each unit with the number of decimals it shows; values are rounded half up in integers,
    // and a value that rounds up to 1000 of a unit shows as 1 of the next.
    struct Unit {
        const char* name;
        uint64_t bytesPerStep;  // the value of the last shown digit
        uint64_t stepsPerUnit;  // 10 to the number of decimals
    };
    static const Unit kUnits[] = {
        {"KB", 1000ull, 1},
        {"MB", 100000ull, 10},
        {"GB", 10000000ull, 100},
        {"TB", 10000000000ull, 100},
        {"PB", 10000000000000ull, 100},
        {"EB", 10000000000000000ull, 100},
    };
    const Unit* unit = kUnits;
    uint64_t steps = 0;
    for (const Unit& u : kUnits) {
        unit = &u;
        steps = magnitude / u.bytesPerStep + (magnitude % u.bytesPerStep >= u.bytesPerStep / 2);
        if (steps < 1000 * u.stepsPerUnit) break;
    }
    appendGrouped(out, steps / unit->stepsPerUnit);
    uint64_t fraction = steps % unit->stepsPerUnit;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction + unit->stepsPerUnit).substr(1);
        while (digits.back() == '0') digits.pop_back();
        out += '.';
        out += digits;
    }
    out += ' ';
    out += unit->name;
    return out;
}

}  // namespace foundation
