#include "platform/foundation/utf8.h"

#include <algorithm>
#include <optional>

#include "platform/foundation/icu_library.h"

namespace foundation {

namespace {

// Length of a well-formed sequence starting at s[i], or 0 when it is malformed or cut off.
size_t sequenceLength(std::string_view s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) return 1;
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c == 0xE0)
        n = 3, lo = 0xA0;
    else if (c == 0xED)
        n = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF)
        n = 3;
    else if (c == 0xF0)
        n = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
        n = 4;
    else if (c == 0xF4)
        n = 4, hi = 0x8F;
    else
        return 0;
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

// True when `start`, a sequence cut off by the end of a piece, can still be completed: it is
// completed with the lowest bytes allowed and checked.
bool canComplete(std::string_view start) {
    if (start.empty()) return true;
    const unsigned char lead = static_cast<unsigned char>(start[0]);
    const size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::string whole(start);
    if (whole.size() == 1) whole.push_back(lead == 0xE0 ? '\xA0' : lead == 0xF0 ? '\x90' : '\x80');
    whole.resize(n, '\x80');
    return sequenceLength(whole, 0) == n;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII are the common case.
        while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
        if (i == bytes.size()) break;
        size_t n = sequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

size_t wholeCharacterPrefixLength(std::string_view bytes) {
    // Only the last three bytes can belong to a sequence that the end cuts off.
    size_t end = bytes.size();
    for (size_t back = 1; back <= 3 && back <= end; ++back) {
        unsigned char c = static_cast<unsigned char>(bytes[end - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        if (c < 0x80) return end;
        size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > back ? end - back : end;
    }
    return end;
}

bool UTF8Checker::add(std::string_view piece) {
    if (!valid_) return false;
    if (!pending_.empty()) {
        // The character the last piece cut off ends within the first three bytes of this one;
        // check it with those bytes, and the rest of the piece where it lies.
        std::string head = pending_;
        head.append(piece.substr(0, std::min<size_t>(3, piece.size())));
        const size_t whole = wholeCharacterPrefixLength(head);
        if (whole < pending_.size()) {  // the piece is too short to finish it
            pending_ = std::move(head);
            valid_ = canComplete(pending_);
            return valid_;
        }
        valid_ = isValidUTF8(std::string_view(head).substr(0, whole));
        if (!valid_) return false;
        piece.remove_prefix(whole - pending_.size());
        pending_.clear();
    }
    const size_t whole = wholeCharacterPrefixLength(piece);
    pending_.assign(piece.substr(whole));
    valid_ = isValidUTF8(piece.substr(0, whole)) && canComplete(pending_);
    return valid_;
}

namespace {

std::string lowercaseASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The Unicode lower case of valid UTF-8 by ICU's root mapping; empty when ICU cannot give it.
std::optional<std::string> lowercaseByICU(const IcuFunctions& icu, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::u16string units(text.size(), u'\0');
    int32_t length = 0;
    icu.fromUTF8(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                 static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    // Lower case may take more units than the text: the first call says how many.
    std::u16string lower(units.size(), u'\0');
    int32_t lowerLength = icu.toLower(lower.data(), static_cast<int32_t>(lower.size()),
                                      units.data(), length, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        lower.resize(static_cast<size_t>(lowerLength));
        lowerLength = icu.toLower(lower.data(), lowerLength, units.data(), length, "", &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    std::string out(static_cast<size_t>(lowerLength) * 3, '\0');
    int32_t bytes = 0;
    icu.toUTF8(out.data(), static_cast<int32_t>(out.size()), &bytes, lower.data(), lowerLength,
               &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<size_t>(bytes));
    return out;
}

}  // namespace

std::string lowercaseString(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || !isValidUTF8(text)) return ascii ? lowercaseASCII(text) : std::string(text);
    const IcuFunctions* icu = icuFunctions();
    std::optional<std::string> lower = icu ? lowercaseByICU(*icu, text) : std::nullopt;
    return lower ? *lower : lowercaseASCII(text);
}

}  // namespace foundation
