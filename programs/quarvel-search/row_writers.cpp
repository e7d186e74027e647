#include "programs/quarvel-search/row_writers.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/foundation/parallel_chunks.h"
#include "platform/foundation/utf8.h"

namespace {

const char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at bytes[i], or 0 when the byte starts none.
size_t validSequenceAt(std::string_view bytes, size_t i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > bytes.size()) return 0;
    return foundation::isValidUTF8(bytes.substr(i, n)) ? n : 0;
}

template <class Number>
void appendNumber(std::string& out, Number n) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// True when one of the eight bytes of `word` needs more than copying into a JSON string: a
// control character, a byte of 0x80 or above, '"' or '\\'. Each test is exact as a whole,
// though a borrow may mark bytes above the first one found.
bool needsEscapeCheck(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = kOnes * 0x80;
    auto hasZeroByte = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
    return (word & kHighs) != 0 || ((word - kOnes * 0x20) & ~word & kHighs) != 0 ||
           hasZeroByte(word ^ (kOnes * '"')) || hasZeroByte(word ^ (kOnes * '\\'));
}

// Rows are written a block at a time, the rows of a block in chunks on all processors. A block
// is small enough that its text is a small part of a large listing's memory.
constexpr size_t kRowsPerBlock = 2048;
constexpr size_t kMinRowsPerChunk = 1024;
// More than a listing row's JSON takes unless its texts are long.
constexpr size_t kUsualRowBytes = 640;

// Text for the terminal: printable UTF-8 as is; control characters and stray bytes escaped.
void appendVisible(std::string& out, std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\t') {
            out += "\\t";
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            ++i;
        } else if (size_t n = validSequenceAt(bytes, i)) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            ++i;
        }
    }
}

}  // namespace

std::optional<IconInfo> pngIconInfo(const ImageData& data) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (data.size() < 24) return std::nullopt;
    for (int i = 0; i < 8; ++i)
        if (data[i] != kSignature[i]) return std::nullopt;
    auto be32 = [&](size_t at) {
        return (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) |
               (uint32_t(data[at + 2]) << 8) | uint32_t(data[at + 3]);
    };
    return IconInfo{data.size(), be32(16), be32(20)};
}

void appendJsonString(std::string& out, std::string_view bytes) {
    out += '"';
    size_t run = 0;  // start of the bytes that go out unchanged
    auto flush = [&](size_t upTo) { out.append(bytes.substr(run, upTo - run)); };
    for (size_t i = 0; i < bytes.size();) {
        // Plain ASCII, most of every row, goes by eight bytes at a time.
        uint64_t word;
        while (i + sizeof word <= bytes.size() &&
               (std::memcpy(&word, bytes.data() + i, sizeof word), !needsEscapeCheck(word)))
            i += sizeof word;
        if (i == bytes.size()) break;
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (size_t n = validSequenceAt(bytes, i)) {
                i += n;
                continue;
            }
        }
        flush(i);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                out += c < 0x20 ? "\\u00" : "\\udc";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
        run = ++i;
    }
    flush(bytes.size());
    out += '"';
}

namespace {

void appendJsonRow(std::string& out, const SPSearchResult& row,
                   const std::optional<IconInfo>& icon) {
    out += "{\"title\": ";
    appendJsonString(out, row.title());
    out += ", \"subtitle\": ";
    appendJsonString(out, row.subtitle());
    out += ", \"url\": ";
    appendJsonString(out, row.url());
    out += ", \"identifier\": ";
    appendNumber(out, row.identifier);
    out += ", \"hasFlags\": ";
    out += row.hasFlags ? "true" : "false";
    out += ", \"flags\": ";
    appendNumber(out, row.flags);
    if (row.numberOfSummaryLines) {
        out += ", \"numberOfSummaryLines\": ";
        appendNumber(out, *row.numberOfSummaryLines);
    }
    if (const auto summary = row.summary()) {
        out += ", \"summary\": ";
        appendJsonString(out, *summary);
    }
    out += ", \"icon\": ";
    if (icon) {
        out += "{\"bytes\": ";
        appendNumber(out, uint64_t(icon->bytes));
        out += ", \"width\": ";
        appendNumber(out, icon->width);
        out += ", \"height\": ";
        appendNumber(out, icon->height);
        out += "}";
    } else {
        out += "null";
    }
    out += "}";
}

}  // namespace

void appendJsonQuery(std::string& out, const std::string& query, const SPSearchResultList& rows,
                     const std::vector<std::optional<IconInfo>>& icons, const Spill& spill) {
    out += "{\"query\": ";
    appendJsonString(out, query);
    out += ", \"rows\": [";
    static const std::optional<IconInfo> kNoIcon;
    // The first chunk of a block writes straight after the text so far, the others into texts
    // of their own that follow it in order.
    std::vector<std::string> laterChunks;
    for (size_t block = 0; block < rows.size(); block += kRowsPerBlock) {
        const size_t blockRows = std::min(kRowsPerBlock, rows.size() - block);
        laterChunks.resize(foundation::chunkCount(blockRows, kMinRowsPerChunk) - 1);
        foundation::forEachChunk(
            blockRows, kMinRowsPerChunk, [&](size_t chunk, size_t begin, size_t end) {
                std::string& text = chunk == 0 ? out : laterChunks[chunk - 1];
                if (chunk > 0) text.clear();
                // Room for a usual row from the start: growing by doubling would move the text
                // and touch fresh memory at every step. Room not written costs no memory.
                text.reserve(text.size() + (end - begin) * kUsualRowBytes);
                for (size_t i = block + begin; i < block + end; ++i) {
                    if (i) text += ", ";
                    appendJsonRow(text, rows[i], i < icons.size() ? icons[i] : kNoIcon);
                }
            });
        // Each chunk's text may be written before the next one joins it, so no more than a
        // block's text is held; an emptied text trades buffers instead of being copied.
        for (std::string& text : laterChunks) {
            if (spill) spill(out);
            if (out.empty())
                out.swap(text);
            else
                out += text;
        }
        if (spill) spill(out);
    }
    out += "]}\n";
}

void appendTableQuery(std::string& out, const std::string& query, const SPSearchResultList& rows,
                      const std::vector<std::optional<IconInfo>>& icons, const Spill& spill) {
    out += "Query: ";
    appendVisible(out, query);
    out += " (" + std::to_string(rows.size()) + (rows.size() == 1 ? " row)\n" : " rows)\n");
    for (size_t i = 0; i < rows.size(); ++i) {
        const SPSearchResult& row = rows[i];
        out += "  ";
        appendVisible(out, row.title());
        out += "\n      ";
        appendVisible(out, row.subtitle());
        out += "\n      url: ";
        appendVisible(out, row.url());
        out += "   id: " + std::to_string(row.identifier);
        if (i < icons.size()) {
            if (icons[i])
                out += "   icon: " + std::to_string(icons[i]->width) + "x" +
                       std::to_string(icons[i]->height) + " PNG";
            else
                out += "   icon: none";
        }
        out += "\n";
        if (const auto summary = row.summary()) {
            // Only as many lines as the row asks the host to show.
            int64_t lines = row.numberOfSummaryLines.value_or(0);
            std::string_view rest = *summary;
            for (int64_t k = 0; k < lines && !rest.empty(); ++k) {
                size_t nl = rest.find('\n');
                out += "      | ";
                appendVisible(out, rest.substr(0, nl));
                out += "\n";
                rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
            }
        }
        if (spill) spill(out);
    }
}
