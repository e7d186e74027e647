#include "platform/foundation/byte_count_formatter.h"

#include <cmath>
#include <cstdio>

namespace foundation {

namespace {

std::string withGrouping(uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace

std::string stringFromByteCount(int64_t byteCount) {
    if (byteCount == 0) return "Zero KB";
    bool negative = byteCount < 0;
    // Negating the smallest value overflows; its magnitude fits an unsigned number.
    uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(byteCount) : static_cast<uint64_t>(byteCount);
    std::string sign = negative ? "-" : "";
    if (magnitude < 1000) {
        return sign + withGrouping(magnitude) + (magnitude == 1 ? " byte" : " bytes");
    }
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int kDecimals[] = {0, 1, 2, 2, 2, 2};
    double value = static_cast<double>(magnitude);
    int unit = -1;
    double scaled = value;
    for (;;) {
        ++unit;
        scaled = value / std::pow(1000.0, unit + 1);
        double factor = std::pow(10.0, kDecimals[unit]);
        double rounded = std::round(scaled * factor) / factor;
        // Rounding up to 1000 of a unit shows as 1 of the next.
        if (rounded < 1000.0 || unit == 5) {
            scaled = rounded;
            break;
        }
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", kDecimals[unit], scaled);
    std::string number = buffer;
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0') number.pop_back();
        if (number.back() == '.') number.pop_back();
    }
    std::string integral = number.substr(0, number.find('.'));
    std::string fraction = number.size() > integral.size() ? number.substr(integral.size()) : "";
    return sign + withGrouping(std::stoull(integral)) + fraction + " " + kUnits[unit];
}

}  // namespace foundation
