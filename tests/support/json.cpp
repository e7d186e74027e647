/*
 * Turns JSON text into a Json tree by recursive descent: parseJson builds a Reader over the text,
 * and document() calls value(), which looks at one character and hands over to object(), array(),
 * string(), literal() or number(). These share one position, i_, and each moves it past what it
 * has read. Failure travels up as an empty optional, while the reason is kept once in the reader
 * and copied out by parseJson at the end.
 */
#include "tests/support/json.h"

#include <cstdlib>

namespace {

// A reader serves one text: position, depth and error are not reset, so document() is to be called
// once.
class Reader {
  public:
    explicit Reader(std::string_view t) : t_(t) {}

    // Reads one value with optional space around it. Anything after that is an error, so "1 2"
    // fails although "1" alone is a valid start.
    std::optional<Json> document() {
        auto v = value();
        skipSpace();
        if (v && i_ != t_.size()) return fail("text after the value");
        return v;
    }
    std::string error;

  private:
    // Keeps the first reason and its byte offset. Callers further up may fail again while the
    // recursion unwinds, and those later messages must not hide the original one.
    std::optional<Json> fail(const std::string& why) {
        if (error.empty()) error = why + " at " + std::to_string(i_);
        return std::nullopt;
    }
    void skipSpace() {
        while (i_ < t_.size() &&
               (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\t' || t_[i_] == '\r'))
            ++i_;
    }
    // Moves on only when the whole word matches, so a failed try leaves i_ in place for the next
    // one. "nullx" matches here and is then rejected by whoever expects a comma, a bracket or the
    // end.
    bool literal(std::string_view word) {
        if (t_.compare(i_, word.size(), word) != 0) return false;
        i_ += word.size();
        return true;
    }
    std::optional<Json> value() {
        // Each nested array or object costs several stack frames, so depth is capped: the 201st
        // level fails instead of overflowing the stack. The early returns leave depth_ raised,
        // which does no harm because any failure ends the whole parse.
        if (++depth_ > 200) return fail("too deep");
        skipSpace();
        if (i_ >= t_.size()) return fail("end of text");
        std::optional<Json> out;
        char c = t_[i_];
        if (c == '{')
            out = object();
        else if (c == '[')
            out = array();
        else if (c == '"') {
            // string() has already recorded its error when it returns empty, so out just stays
            // empty.
            auto s = string();
            if (s) out = Json{*s};
        } else if (literal("true"))
            out = Json{true};
        else if (literal("false"))
            out = Json{false};
        else if (literal("null"))
            out = Json{nullptr};
        else
            out = number();
        --depth_;
        return out;
    }
    // Checks the JSON grammar by hand because strtod accepts more, such as "+1", "0x10" or "inf".
    // This is also the fallback for any unknown character, which then gives "bad value".
    std::optional<Json> number() {
        size_t start = i_;
        if (i_ < t_.size() && t_[i_] == '-') ++i_;
        if (i_ >= t_.size() || !isdigit(static_cast<unsigned char>(t_[i_])))
            return fail("bad value");
        // A leading zero stands alone: for "01" the number ends after the 0, and the 1 left over
        // makes the caller fail.
        if (t_[i_] == '0')
            ++i_;
        else
            while (i_ < t_.size() && isdigit(static_cast<unsigned char>(t_[i_]))) ++i_;
        if (i_ < t_.size() && t_[i_] == '.') {
            ++i_;
            if (i_ >= t_.size() || !isdigit(static_cast<unsigned char>(t_[i_])))
                return fail("bad number");
            while (i_ < t_.size() && isdigit(static_cast<unsigned char>(t_[i_]))) ++i_;
        }
        if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            ++i_;
            if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
            if (i_ >= t_.size() || !isdigit(static_cast<unsigned char>(t_[i_])))
                return fail("bad number");
            while (i_ < t_.size() && isdigit(static_cast<unsigned char>(t_[i_]))) ++i_;
        }
        // The copy gives strtod the terminating null that a string_view lacks, and keeps it from
        // reading past the checked range.
        return Json{std::strtod(std::string(t_.substr(start, i_ - start)).c_str(), nullptr)};
    }
    // Writes a code point as one to four bytes of UTF-8. For example 0x20AC takes the three-byte
    // branch and gives E2 82 AC.
    static void appendUTF8(std::string& out, uint32_t cp) {
        if (cp < 0x80)
            out += char(cp);
        else if (cp < 0x800)
            out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
        else if (cp < 0x10000)
            out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F)),
                out += char(0x80 | (cp & 0x3F));
        else
            out += char(0xF0 | (cp >> 18)), out += char(0x80 | ((cp >> 12) & 0x3F)),
                out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
    }
    // Reads exactly four hex digits, so "20ac" gives 0x20AC. It returns empty without recording a
    // reason; the caller does that.
    std::optional<uint32_t> hex4() {
        if (i_ + 4 > t_.size()) return std::nullopt;
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = t_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return std::nullopt;
        }
        return v;
    }
    // Expects i_ on the opening quote and leaves it just after the closing one. Bytes from 0x80 up
    // are copied as they are, with no check that they form UTF-8.
    std::optional<std::string> string() {
        ++i_;
        std::string out;
        while (i_ < t_.size() && t_[i_] != '"') {
            unsigned char c = static_cast<unsigned char>(t_[i_]);
            if (c < 0x20) {
                fail("raw control character in a string");
                return std::nullopt;
            }
            if (c != '\\') {
                out += char(c);
                ++i_;
                continue;
            }
            // A backslash as the last character leaves the loop, and the check below it reports
            // the string as unterminated.
            if (++i_ >= t_.size()) break;
            char e = t_[i_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    auto cp = hex4();
                    if (!cp) {
                        fail("bad \\u escape");
                        return std::nullopt;
                    }
                    if (*cp >= 0xD800 && *cp <= 0xDBFF && t_.compare(i_, 2, "\\u") == 0) {
                        i_ += 2;
                        auto low = hex4();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                            fail("bad surrogate pair");
                            return std::nullopt;
                        }
                        appendUTF8(out, 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00));
                    } else if (*cp >= 0xDC80 && *cp <= 0xDCFF) {
                        // 0xDCE9 becomes the single byte 0xE9, so the result need not be valid
                        // UTF-8.
                        out += char(*cp - 0xDC00);  // an escaped raw byte
                    } else if (*cp >= 0xD800 && *cp <= 0xDFFF) {
                        fail("lone surrogate");
                        return std::nullopt;
                    } else {
                        appendUTF8(out, *cp);
                    }
                    break;
                }
                default:
                    fail("bad escape");
                    return std::nullopt;
            }
        }
        if (i_ >= t_.size()) {
            fail("unterminated string");
            return std::nullopt;
        }
        ++i_;
        return out;
    }
    std::optional<Json> array() {
        ++i_;
        auto arr = std::make_shared<Json::Array>();
        skipSpace();
        // The empty array is handled before the loop, since inside it a value must follow. That is
        // why "[1,]" fails: after the comma, value() meets the bracket.
        if (i_ < t_.size() && t_[i_] == ']') {
            ++i_;
            return Json{arr};
        }
        for (;;) {
            auto v = value();
            if (!v) return std::nullopt;
            arr->push_back(std::move(*v));
            skipSpace();
            if (i_ < t_.size() && t_[i_] == ',') {
                ++i_;
                continue;
            }
            if (i_ < t_.size() && t_[i_] == ']') {
                ++i_;
                return Json{arr};
            }
            return fail("expected , or ]");
        }
    }
    std::optional<Json> object() {
        ++i_;
        auto obj = std::make_shared<Json::Object>();
        skipSpace();
        if (i_ < t_.size() && t_[i_] == '}') {
            ++i_;
            return Json{obj};
        }
        for (;;) {
            skipSpace();
            // A key is required here after a comma too, so a trailing comma before the closing
            // brace is an error.
            if (i_ >= t_.size() || t_[i_] != '"') return fail("expected a key");
            auto key = string();
            if (!key) return std::nullopt;
            skipSpace();
            if (i_ >= t_.size() || t_[i_] != ':') return fail("expected :");
            ++i_;
            auto v = value();
            if (!v) return std::nullopt;
            // emplace leaves an existing entry alone and reports it, so a repeated key is an error
            // rather than a silent overwrite.
            if (!obj->emplace(*key, std::move(*v)).second) return fail("duplicate key " + *key);
            skipSpace();
            if (i_ < t_.size() && t_[i_] == ',') {
                ++i_;
                continue;
            }
            if (i_ < t_.size() && t_[i_] == '}') {
                ++i_;
                return Json{obj};
            }
            return fail("expected , or }");
        }
    }

    // A view, not a copy: the text must outlive the reader.
    std::string_view t_;
    size_t i_ = 0;
    int depth_ = 0;
};

}  // namespace

// `error` may be null, and is left untouched when the parse succeeds.
std::optional<Json> parseJson(std::string_view text, std::string* error) {
    Reader reader(text);
    auto v = reader.document();
    if (!v && error) *error = reader.error;
    return v;
}
