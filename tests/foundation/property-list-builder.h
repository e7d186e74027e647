#pragma once
// Builds binary property lists object by object, for tests that need files no writer makes:
// shared and cyclic references, UIDs, UTF-16 strings holding U+0000, broken offsets. Objects
// are referenced by index with one-byte references, so a list holds at most 256 objects.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class BinaryPlist {
  public:
    // Adds an encoded object (see the encoders below) and returns its index.
    uint8_t add(std::string encoded) {
        objects_.push_back(std::move(encoded));
        return static_cast<uint8_t>(objects_.size() - 1);
    }
    // The whole file, with `top` as its top object.
    std::string bytes(uint8_t top = 0) const {
        std::string out = "bplist00";
        std::vector<size_t> offsets;
        for (const auto& object : objects_) {
            offsets.push_back(out.size());
            out += object;
        }
        const size_t table = out.size();
        const int offsetSize = table < 0x100 ? 1 : table < 0x10000 ? 2 : 4;
        for (size_t offset : offsets) out += bigEndian(offset, offsetSize);
        out += std::string(6, '\0');
        out += static_cast<char>(offsetSize);
        out += '\x01';
        out += bigEndian(objects_.size(), 8) + bigEndian(top, 8) + bigEndian(table, 8);
        return out;
    }

    static std::string ascii(std::string_view text) {
        return marker(0x50, text.size()) + std::string(text);
    }
    static std::string utf16(std::u16string_view text) {
        std::string out = marker(0x60, text.size());
        for (char16_t unit : text) out += bigEndian(unit, 2);
        return out;
    }
    static std::string data(size_t size) { return marker(0x40, size) + std::string(size, 'd'); }
    static std::string array(const std::vector<uint8_t>& refs) {
        return marker(0xA0, refs.size()) + std::string(refs.begin(), refs.end());
    }
    static std::string dictionary(const std::vector<uint8_t>& keys,
                                  const std::vector<uint8_t>& values) {
        return marker(0xD0, keys.size()) + std::string(keys.begin(), keys.end()) +
               std::string(values.begin(), values.end());
    }
    static std::string integer(uint8_t value) { return std::string("\x10") + char(value); }
    static std::string uid(uint8_t value) { return std::string("\x80") + char(value); }
    static std::string yes() { return "\x09"; }

    static std::string bigEndian(uint64_t value, int width) {
        std::string out(width, '\0');
        for (int k = width - 1; k >= 0; --k, value >>= 8) out[k] = static_cast<char>(value & 0xFF);
        return out;
    }

  private:
    static std::string marker(unsigned kind, size_t count) {
        if (count < 15) return std::string(1, static_cast<char>(kind | count));
        return std::string(1, static_cast<char>(kind | 0x0F)) + "\x11" + bigEndian(count, 2);
    }

    std::vector<std::string> objects_;
};
