#include "platform/foundation/property_list_guard.h"

#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace foundation {

namespace {

constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max();

uint64_t plus(uint64_t a, uint64_t b) { return a > kSaturated - b ? kSaturated : a + b; }

uint64_t times(uint64_t a, uint64_t b) { return a != 0 && b > kSaturated / a ? kSaturated : a * b; }

// The running measure, checked against the limits at every charge.
class Tally {
  public:
    explicit Tally(const PlistLimits& limits) : limits_(limits) {}

    PlistMeasure measure;

    bool ok() const { return measure.hazard == PlistHazard::None; }
    // Records the first hazard; always false, so that callers can `return fail(...)`.
    bool fail(PlistHazard hazard) {
        if (ok()) measure.hazard = hazard;
        return false;
    }
    bool values(uint64_t n) {
        measure.values = plus(measure.values, n);
        return measure.values <= limits_.values || fail(PlistHazard::TooManyValues);
    }
    bool bytes(uint64_t n) {
        measure.bytes = plus(measure.bytes, n);
        return measure.bytes <= limits_.bytes || fail(PlistHazard::TooManyBytes);
    }
    bool steps(uint64_t n) {
        measure.steps = plus(measure.steps, n);
        return measure.steps <= limits_.steps || fail(PlistHazard::TooManySteps);
    }
    bool depth(uint64_t d) {
        if (d > limits_.depth) return fail(PlistHazard::TooDeep);
        if (d > measure.depth) measure.depth = static_cast<uint32_t>(d);
        return true;
    }
    uint32_t depthLimit() const { return limits_.depth; }

  private:
    PlistLimits limits_;
};

// ---------------------------------------------------------------------------------------------
// Binary property lists. libplist parses an object afresh for every reference to it, recursing
// once per level and checking the object against each of its ancestors. Here each object is
// decoded once, with the same checks in the same order, and what it expands to is remembered.

class BinaryMeasure {
  public:
    BinaryMeasure(std::string_view b, Tally& tally) : b_(b), tally_(tally) {}

    void run() {
        constexpr size_t kHeader = 8, kTrailer = 32;
        if (b_.size() < kHeader + kTrailer) {
            tally_.fail(PlistHazard::Malformed);
            return;
        }
        const size_t trailer = b_.size() - kTrailer;
        offsetSize_ = static_cast<unsigned char>(b_[trailer + 6]);
        refSize_ = static_cast<unsigned char>(b_[trailer + 7]);
        count_ = number(trailer + 8, 8);
        const uint64_t top = number(trailer + 16, 8);
        table_ = number(trailer + 24, 8);
        if (count_ == 0 || offsetSize_ == 0 || refSize_ == 0 || top >= count_ || table_ < kHeader ||
            table_ >= trailer || count_ > (trailer - table_) / offsetSize_) {
            tally_.fail(PlistHazard::Malformed);
            return;
        }
        dense_ = count_ <= kDenseObjects;
        if (dense_) memo_.resize(count_);
        Expansion root;
        visit(top, 0, 0, root);
    }

  private:
    // What one object expands to: values, bytes, the sum of their levels below the object
    // (libplist's ancestor checks), and the containers on its longest path.
    struct Expansion {
        uint64_t values = 0, bytes = 0, levels = 0;
        uint32_t height = 0;
    };
    enum class State : unsigned char { New, Open, Done };
    struct Memo {
        State state = State::New;
        Expansion expansion;
    };

    // Files with more objects than this keep their memo in a map of the objects reached.
    static constexpr uint64_t kDenseObjects = 1u << 16;

    // libplist's UINT_TO_HOST: big-endian, wider fields read by their last eight bytes.
    uint64_t number(size_t at, size_t width) const {
        if (width > 8) at += width - 8, width = 8;
        uint64_t v = 0;
        for (size_t k = 0; k < width; ++k) v = (v << 8) | static_cast<unsigned char>(b_[at + k]);
        return v;
    }

    Memo& memo(uint64_t index) { return dense_ ? memo_[index] : sparse_[index]; }

    bool malformed() { return tally_.fail(PlistHazard::Malformed); }

    // Adds an expansion met at `level` below the root, under `containers` open containers.
    bool charge(const Expansion& e, uint64_t level, uint64_t containers) {
        return tally_.values(e.values) && tally_.bytes(e.bytes) &&
               tally_.steps(plus(e.levels, times(e.values, level))) &&
               tally_.depth(containers + e.height);
    }

    // Adds a child's expansion to its container's, one level further down.
    static void add(Expansion& to, const Expansion& child) {
        to.values = plus(to.values, child.values);
        to.bytes = plus(to.bytes, child.bytes);
        to.levels = plus(to.levels, plus(child.levels, child.values));
    }

    // The object a reference names: a fresh one is decoded (charging the tally as libplist
    // would allocate), a finished one charged as a whole. `containers` are open above it.
    bool reach(uint64_t index, uint64_t level, uint64_t containers, Expansion& out) {
        Memo& m = memo(index);
        if (m.state == State::Open) return tally_.fail(PlistHazard::Cycle);
        if (m.state == State::Done) {
            out = m.expansion;
            return charge(out, level, containers);
        }
        return visit(index, level, containers, out);
    }

    // parse_bin_node_at_index and parse_bin_node, measured.
    bool visit(uint64_t index, uint64_t level, uint64_t containers, Expansion& out) {
        const uint64_t offset = number(table_ + index * offsetSize_, offsetSize_);
        if (offset >= table_) return malformed();
        memo(index).state = State::Open;
        out = Expansion{1, 0, 0, 0};
        if (!tally_.values(1) || !tally_.steps(level)) return false;

        size_t at = offset;
        const unsigned type = static_cast<unsigned char>(b_[at]) & 0xF0;
        uint64_t size = static_cast<unsigned char>(b_[at]) & 0x0F;
        ++at;
        const bool counted = type == 0x40 || type == 0x50 || type == 0x60 || type == 0xA0 ||
                             type == 0xC0 || type == 0xD0;
        if (size == 0x0F && counted) {
            const unsigned char marker = static_cast<unsigned char>(b_[at]);
            if ((marker & 0xF0) != 0x10) return malformed();
            ++at;
            const size_t width = size_t(1) << (marker & 0x0F);
            if (width > table_ - at) return malformed();
            size = number(at, width);
            at += width;
        }
        const uint64_t room = table_ - at;  // bytes between the object's contents and the table

        bool ok = true;
        switch (type) {
            case 0x00:  // only true and false make values
                ok = size == 0x08 || size == 0x09 || malformed();
                break;
            case 0x10:  // integers of 1, 2, 4, 8 or 16 bytes
                ok = (size <= 4 && (uint64_t(1) << size) <= room) || malformed();
                break;
            case 0x20:  // reals of 4 or 8 bytes
                ok = ((size == 2 || size == 3) && (uint64_t(1) << size) <= room) || malformed();
                break;
            case 0x30:  // dates of 8 bytes
                ok = (size == 3 && 8 <= room) || malformed();
                break;
            case 0x40:
                ok = size <= room ? tally_.bytes(size) : malformed();
                out.bytes = size;
                break;
            case 0x50:
                ok = size <= room ? tally_.bytes(size + 1) : malformed();
                out.bytes = size + 1;
                break;
            case 0x60:
                ok = utf16(at, size, room, out);
                break;
            case 0x80:  // UIDs of up to 16 bytes holding at most 32 bits
                ok = (size + 1 <= room && number(at, size + 1) <= 0xFFFFFFFFu) || malformed();
                break;
            case 0xA0:
            case 0xC0:
                ok =
                    size <= room ? container(at, size, false, level, containers, out) : malformed();
                break;
            case 0xD0:
                ok = size <= room ? container(at, size, true, level, containers, out) : malformed();
                break;
            default:
                ok = malformed();
        }
        if (!ok) return false;
        Memo& done = memo(index);
        done.state = State::Done;
        done.expansion = out;
        return true;
    }

    // A UTF-16 string: libplist converts it into a buffer of four bytes per unit, and a unit
    // U+0000 becomes a NUL inside the string that later trips its length assertions.
    bool utf16(size_t at, uint64_t units, uint64_t room, Expansion& out) {
        if (units == 0 || units > room / 2) return malformed();
        for (uint64_t k = 0; k < units; ++k)
            if (b_[at + 2 * k] == 0 && b_[at + 2 * k + 1] == 0)
                return tally_.fail(PlistHazard::NulCharacter);
        out.bytes = times(4, units + 1);
        return tally_.bytes(out.bytes);
    }

    // An array, set or dictionary of `size` entries whose references start at `at`.
    bool container(size_t at, uint64_t size, bool dictionary, uint64_t level, uint64_t containers,
                   Expansion& out) {
        const uint64_t depth = containers + 1;
        if (!tally_.depth(depth)) return false;
        out.height = 1;
        for (uint64_t j = 0; j < size; ++j) {
            // A dictionary's keys come first, its values after them.
            uint64_t key = 0, value = 0;
            if (!reference(at, j, value)) return false;
            if (dictionary) {
                key = value;
                if (!reference(at, j + size, value)) return false;
            }
            Expansion child;
            if (dictionary) {
                if (!reach(key, level + 1, depth, child)) return false;
                if (!isString(key)) return malformed();
                add(out, child);
            }
            if (!reach(value, level + 1, depth, child)) return false;
            add(out, child);
            out.height = std::max<uint32_t>(out.height, 1 + child.height);
        }
        return true;
    }

    // The object named by reference number `slot` after `at`: it must lie before the offset
    // table and name an object.
    bool reference(size_t at, uint64_t slot, uint64_t& index) {
        if (slot > (table_ - at) / refSize_ || (table_ - at) - slot * refSize_ < refSize_)
            return malformed();
        index = number(at + slot * refSize_, refSize_);
        return index < count_ || malformed();
    }

    bool isString(uint64_t index) const {
        const uint64_t offset = number(table_ + index * offsetSize_, offsetSize_);
        const unsigned type = static_cast<unsigned char>(b_[offset]) & 0xF0;
        return type == 0x50 || type == 0x60;
    }

    std::string_view b_;
    Tally& tally_;
    size_t offsetSize_ = 0, refSize_ = 0;
    uint64_t count_ = 0, table_ = 0;
    bool dense_ = true;
    std::vector<Memo> memo_;
    std::unordered_map<uint64_t, Memo> sparse_;
};

// ---------------------------------------------------------------------------------------------
// XML property lists. libplist's XML reader scans tags with its own rules (a tag name ends at
// blanks and angle brackets, quoted text is skipped inside tags, comments and CDATA inside
// text). This walks the file with the same scanning functions and the same decisions as its
// node_from_xml, keeping only the chain of open containers and the counts.

// Each key comparison of a dictionary insertion, over and above the key's bytes.
constexpr uint64_t kStepsPerComparison = 16;
// Entity decoding moves the rest of the text once per entity; memmove is this many times
// faster per byte than a step.
constexpr uint64_t kMovedBytesPerStep = 16;

class XmlMeasure {
  public:
    XmlMeasure(std::string_view s, Tally& tally) : s_(s), end_(s.size()), tally_(tally) {}

    void run() {
        if (std::memchr(s_.data(), 0, s_.size())) {
            tally_.fail(PlistHazard::NulCharacter);
            return;
        }
        if (!parse() && tally_.ok()) tally_.fail(PlistHazard::Malformed);
    }

  private:
    enum class Kind { Plist, Dict, Array };
    struct Open {
        bool dictionary;
        uint64_t entries = 0;
    };
    // What get_text_parts found between an opening and its closing tag.
    struct Text {
        uint64_t length = 0;       // all parts
        uint64_t firstLength = 0;  // the first part
        uint64_t moves = 0;        // bytes moved while decoding entities
        bool any = false;          // whether there was any part
    };

    bool starts(size_t at, std::string_view word) const {
        return at <= end_ && s_.compare(at, word.size(), word) == 0;
    }

    void skipBlanks() {
        while (pos_ < end_ &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
            ++pos_;
    }

    // find_char, find_str and find_next: quoted text is skipped when asked, and the scan
    // stops at an unmatched quote.
    void findChar(char c, bool skipQuotes) {
        while (pos_ < end_ && s_[pos_] != c) {
            if (skipQuotes && c != '"' && s_[pos_] == '"') {
                ++pos_;
                findChar('"', false);
                if (pos_ >= end_ || s_[pos_] != '"') return;
            }
            ++pos_;
        }
    }
    void findStr(std::string_view word, bool skipQuotes) {
        while (pos_ + word.size() < end_) {
            if (starts(pos_, word)) break;
            if (skipQuotes && s_[pos_] == '"') {
                ++pos_;
                findChar('"', false);
                if (pos_ >= end_ || s_[pos_] != '"') return;
            }
            ++pos_;
        }
    }
    void findNext(std::string_view chars, bool skipQuotes) {
        while (pos_ < end_) {
            if (skipQuotes && s_[pos_] == '"') {
                ++pos_;
                findChar('"', false);
                if (pos_ >= end_ || s_[pos_] != '"') return;
            }
            if (chars.find(s_[pos_]) != std::string_view::npos) return;
            ++pos_;
        }
    }

    static void addPart(Text& text, std::string_view part, bool cdata) {
        if (!text.any) text.firstLength = part.size();
        text.any = true;
        text.length += part.size();
        if (!cdata) {
            uint64_t entities = 0;
            for (char c : part) entities += c == '&';
            text.moves = plus(text.moves, times(entities, part.size()));
        }
    }

    // get_text_parts: the text up to the closing tag, comments and CDATA sections inside it.
    bool textParts(std::string_view tag, bool skipBlanksFirst, Text& text) {
        if (skipBlanksFirst) skipBlanks();
        size_t p = 0, q = 0;
        for (;;) {
            p = pos_;
            findChar('<', false);
            if (pos_ >= end_ || s_[pos_] != '<') return false;
            q = pos_;
            ++pos_;
            if (pos_ >= end_) return false;
            if (s_[pos_] == '/') break;
            if (s_[pos_] != '!') return false;
            ++pos_;
            if (pos_ + 1 >= end_) return false;
            if (s_[pos_] == '-' && s_[pos_ + 1] == '-') {
                addPart(text, s_.substr(p, q - p), false);
                pos_ += 2;
                findStr("-->", false);
                if (pos_ + 3 > end_ || !starts(pos_, "-->")) return false;
                pos_ += 3;
            } else if (s_[pos_] == '[') {
                ++pos_;
                if (pos_ + 8 >= end_) return false;
                if (!starts(pos_, "CDATA[")) return false;
                if (q > p) addPart(text, s_.substr(p, q - p), false);
                pos_ += 6;
                p = pos_;
                findStr("]]>", false);
                if (pos_ + 3 > end_ || !starts(pos_, "]]>")) return false;
                q = pos_;
                addPart(text, s_.substr(p, q - p), true);
                pos_ += 3;
            } else {
                return false;
            }
        }
        ++pos_;
        if (pos_ + tag.size() >= end_ || !starts(pos_, tag)) return false;
        pos_ += tag.size();
        skipBlanks();
        if (pos_ >= end_ || s_[pos_] != '>') return false;
        ++pos_;
        if (q > p) addPart(text, s_.substr(p, q - p), false);
        return true;
    }

    // node_from_xml, measured: false where libplist would give up.
    bool parse() {
        std::vector<Kind> path;     // node_path: the open <plist>, <dict> and <array> tags
        std::vector<Open> parents;  // the containers from the root to the current parent
        bool root = false, hasContent = false, keyPending = false;
        uint64_t keyLength = 0;

        while (pos_ < end_ && !error_) {
            skipBlanks();
            if (pos_ >= end_) break;
            if (s_[pos_] != '<') return false;
            ++pos_;
            if (pos_ >= end_) return false;

            if (s_[pos_] == '?') {
                findStr("?>", true);
                if (pos_ + 2 > end_ || !starts(pos_, "?>")) return false;
                pos_ += 2;
                continue;
            }
            if (s_[pos_] == '!') {
                if (end_ - pos_ > 3 && starts(pos_, "!--")) {
                    pos_ += 3;
                    findStr("-->", false);
                    if (pos_ + 3 > end_ || !starts(pos_, "-->")) return false;
                    pos_ += 3;
                } else if (end_ - pos_ > 8 && starts(pos_, "!DOCTYPE")) {
                    bool embedded = false;
                    pos_ += 8;
                    while (pos_ < end_) {
                        findNext(" \t\r\n[>", true);
                        if (pos_ >= end_) return false;
                        if (s_[pos_] == '[') {
                            embedded = true;
                            break;
                        }
                        if (s_[pos_] == '>') {
                            ++pos_;
                            break;
                        }
                        skipBlanks();
                    }
                    if (embedded) {
                        findStr("]>", true);
                        if (pos_ + 2 > end_ || !starts(pos_, "]>")) return false;
                        pos_ += 2;
                    }
                } else {
                    return false;
                }
                continue;
            }

            const size_t p = pos_;
            findNext(" \r\n\t<>", false);
            if (pos_ >= end_) return false;
            std::string_view tag = s_.substr(p, pos_ - p);
            if (s_[pos_] != '>') findNext("<>", true);
            if (pos_ >= end_ || s_[pos_] != '>') return false;
            bool empty = false;
            if (s_[pos_ - 1] == '/') {
                const size_t cut = pos_ - p - 1;
                if (cut < tag.size()) tag = tag.substr(0, cut);
                empty = true;
            }
            ++pos_;

            if (tag == "plist") {
                hasContent = false;
                if (path.empty() && root) break;
                if (empty) return false;
                path.push_back(Kind::Plist);
                continue;
            }
            if (tag == "/plist") {
                if (!hasContent || path.empty() || path.back() != Kind::Plist) return false;
                path.pop_back();
                continue;
            }
            hasContent = true;

            bool container = false, dictionary = false, closing = false;
            if (tag == "dict") {
                container = dictionary = true;
            } else if (tag == "array") {
                container = true;
            } else if (tag == "integer" || tag == "real" || tag == "date" || tag == "data") {
                Text text;
                if (!empty && !textParts(tag, true, text)) return false;
                if (tag == "data" && text.firstLength > 0 &&
                    !tally_.bytes(text.firstLength / 4 * 3 + 3))
                    return false;
            } else if (tag == "true" || tag == "false") {
                Text ignored;
                // A bad text here does not stop this value from being added.
                if (!empty && !textParts(tag, true, ignored)) error_ = true;
            } else if (tag == "string" || tag == "key") {
                Text text;
                if (!empty) {
                    if (!textParts(tag, false, text)) return false;
                    if (!tally_.steps(text.moves / kMovedBytesPerStep)) return false;
                    if (tag == "key" && !keyPending && !parents.empty() &&
                        parents.back().dictionary) {
                        keyPending = true;
                        keyLength = text.length;
                        if (!tally_.bytes(text.length + 1)) return false;
                        continue;
                    }
                }
                if (!tally_.bytes(text.length + 1)) return false;
            } else if (tag.starts_with('/')) {
                closing = true;
            } else {
                return false;
            }

            if (!closing) {
                if (!root) {
                    root = true;
                    if (!tally_.values(1)) return false;
                    if (!container) return !error_;
                    if (!tally_.depth(1)) return false;
                    parents.push_back({dictionary});
                    if (!empty) path.push_back(dictionary ? Kind::Dict : Kind::Array);
                } else {
                    if (parents.empty()) return false;
                    Open& parent = parents.back();
                    if (parent.dictionary) {
                        if (!keyPending) return false;
                        // plist_dict_set_item looks the key up among the entries so far, and
                        // its hash table may put them all in one bucket.
                        const uint64_t compare = plus(keyLength, kStepsPerComparison);
                        if (!tally_.steps(times(2 * parent.entries, compare))) return false;
                        if (!tally_.values(1) || !tally_.bytes(keyLength + 1)) return false;
                        ++parent.entries;
                    }
                    if (!tally_.values(1)) return false;
                    if (container) {
                        if (!tally_.depth(parents.size() + 1)) return false;
                        if (!empty) {
                            path.push_back(dictionary ? Kind::Dict : Kind::Array);
                            parents.push_back({dictionary});
                        }
                    }
                }
            } else {
                const std::string_view name = tag.substr(1);
                if (path.empty() || name != (path.back() == Kind::Dict    ? "dict"
                                             : path.back() == Kind::Array ? "array"
                                                                          : "plist"))
                    return false;
                path.pop_back();
                if (parents.empty()) return false;
                parents.pop_back();
                if (parents.empty()) return !error_;
            }
            keyPending = false;
        }
        return !error_ && path.empty();
    }

    std::string_view s_;
    size_t pos_ = 0, end_;
    bool error_ = false;
    Tally& tally_;
};

}  // namespace

PlistMeasure measurePropertyList(std::string_view bytes, const PlistLimits& limits) {
    Tally tally(limits);
    if (bytes.size() < 8)
        tally.fail(PlistHazard::Malformed);
    else if (bytes.starts_with("bplist00"))
        BinaryMeasure(bytes, tally).run();
    else
        XmlMeasure(bytes, tally).run();
    return tally.measure;
}

const char* plistHazardName(PlistHazard hazard) {
    switch (hazard) {
        case PlistHazard::None:
            return "none";
        case PlistHazard::Malformed:
            return "malformed";
        case PlistHazard::Cycle:
            return "cycle";
        case PlistHazard::NulCharacter:
            return "NUL character";
        case PlistHazard::TooDeep:
            return "too deep";
        case PlistHazard::TooManyValues:
            return "too many values";
        case PlistHazard::TooManyBytes:
            return "too many bytes";
        case PlistHazard::TooManySteps:
            return "too many steps";
    }
    return "unknown";
}

}  // namespace foundation
