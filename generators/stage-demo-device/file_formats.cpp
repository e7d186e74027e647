/*
 * Builds sample files of several formats entirely in memory and returns each as a byte string.
 * Small helpers append or patch numbers in a given byte order, and the larger builders stack on
 * one another: the Debian package wraps gzipped tar archives, and the office documents are zip
 * archives of generated XML. Dates come in as arguments or are constants, never from the clock, so
 * equal input gives equal bytes with the same zlib. Sizes and offsets are computed from the
 * finished parts, so the parts must be complete before their headers are written.
 */
#include "generators/stage-demo-device/file_formats.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <optional>
#include <variant>

namespace stage {

namespace {

// Seconds from the QuickTime epoch (1904-01-01) to the Unix one.
constexpr uint64_t kQuickTimeEpochOffset = 2082844800;

// Appends the low `bytes` bytes of the value, highest first; higher bits are dropped silently. 600
// in four bytes becomes 00 00 02 58.
void putBigEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The lowest byte comes first: the zip signature 0x04034b50 is written as 50 4b 03 04, which
// starts with the letters PK.
void putLittleEndian(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Overwrites bytes that already exist instead of appending, so the string must reach at least to
// at + bytes.
void setBigEndian(std::string& out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<char>((value >> (8 * (bytes - 1 - i))) & 0xff);
}

uint32_t crc32Of(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// One zlib deflate pass; `windowBits` picks the framing (negative: raw, 16+: gzip).
std::string deflateWith(const std::string& data, int windowBits) {
    // The zeroed structure leaves the allocator hooks null, which makes zlib use its own defaults.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return {};
    // The buffer is sized for the worst case, so one call with Z_FINISH can complete the stream
    // and no output loop is needed. deflateBound has to come after the setup because it depends on
    // the chosen framing.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
    // The cast removes const just to suit zlib's interface; deflate reads its input without
    // changing it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // An empty result means failure, since even empty input compresses to a few bytes. zipArchive
    // uses this to fall back to storing the data.
    return status == Z_STREAM_END ? out : std::string();
}

// Working byte by byte in a single pass keeps the ampersands of inserted entities from being
// escaped again. UTF-8 sequences pass through unchanged.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// --- tar ---

void putOctalField(std::string& header, size_t at, size_t width, uint64_t value) {
    char text[32];
    // The number is padded with zeros to one digit less than the field, and the last byte stays
    // the NUL of the zeroed header. Mode 0644 in a field of 8 becomes 0000644 and a NUL.
    std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1),
                  static_cast<unsigned long long>(value));
    std::memcpy(&header[at], text, width - 1);
}

// The bytes after a shorter text stay zero. A text that fills the field has no terminator, which
// tar allows for names.
void putTextField(std::string& header, size_t at, size_t width, const std::string& text) {
    std::memcpy(&header[at], text.data(), std::min(width, text.size()));
}

std::string tarHeader(const ArchiveEntry& entry, time_t date) {
    std::string header(512, '\0');
    // A trailing slash in the name is what marks an entry as a folder, here as well as in
    // tarArchive and zipArchive.
    bool folder = !entry.name.empty() && entry.name.back() == '/';
    std::string name = entry.name;
    std::string prefix;
    if (name.size() > 100) {
        // ustar keeps a long path as prefix "/" name, cut at a separator.
        for (size_t cut = name.find('/'); cut != std::string::npos; cut = name.find('/', cut + 1)) {
            // The first separator that satisfies both limits wins, which gives the shortest
            // possible prefix. The separator itself is stored in neither field; readers put it
            // back.
            if (cut <= 155 && name.size() - cut - 1 <= 100) {
                prefix = name.substr(0, cut);
                name = name.substr(cut + 1);
                break;
            }
        }
    }
    putTextField(header, 0, 100, name);
    putOctalField(header, 100, 8, entry.mode);
    putOctalField(header, 108, 8, 0);
    putOctalField(header, 116, 8, 0);
    // A folder must state size 0, because tarArchive writes no data blocks after its header.
    putOctalField(header, 124, 12, folder ? 0 : entry.bytes.size());
    putOctalField(header, 136, 12, static_cast<uint64_t>(date));
    header[156] = folder ? '5' : '0';
    // The length is passed explicitly so that the NUL within the six bytes of the magic is kept.
    putTextField(header, 257, 6, std::string("ustar\0", 6));
    putTextField(header, 263, 2, "00");
    putTextField(header, 265, 32, "root");
    putTextField(header, 297, 32, "root");
    putTextField(header, 345, 155, prefix);
    // The checksum is summed with its own field read as blanks.
    std::memset(&header[148], ' ', 8);
    unsigned sum = 0;
    // char may be signed, so without the cast bytes above 127, as in UTF-8 names, would be
    // subtracted.
    for (char c : header) sum += static_cast<unsigned char>(c);
    char text[8];
    // Six octal digits are enough: 512 bytes of 255 sum to 130560, which is 377000 in octal. The
    // two bytes after the digits are a NUL and a blank.
    std::snprintf(text, sizeof text, "%06o", sum);
    std::memcpy(&header[148], text, 6);
    header[154] = '\0';
    header[155] = ' ';
    return header;
}

// --- zip ---

struct DosDateTime {
    // Both values are packed bit fields in the MS-DOS layout that zip headers use.
    uint16_t time = 0;
    uint16_t date = 0;
};

// The format counts years from 1980 and halves the seconds, so an odd second is lost. For
// 1980-01-01 at midnight the date is 1 << 5 | 1 = 33 and the time is 0.
DosDateTime dosDateTime(time_t when) {
    tm parts{};
    gmtime_r(&when, &parts);  // UTC, so the bytes do not depend on the builder's time zone
    DosDateTime out;
    out.time =
        static_cast<uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
    out.date = static_cast<uint16_t>(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) |
                                     parts.tm_mday);
    return out;
}

// --- sqlite ---

std::string sqliteVarint(uint64_t value) {
    // The value is split into groups of 7 bits, the highest first, and each byte but the last gets
    // its top bit set. 300 is 2 * 128 + 44 and becomes 82 2c. The loop runs at least once, so 0
    // still yields one byte.
    std::string groups;
    do {
        groups.insert(groups.begin(), static_cast<char>(value & 0x7f));
        value >>= 7;
    } while (value != 0);
    for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] = static_cast<char>(groups[i] | 0x80);
    return groups;
}

using SqlValue = std::variant<std::monostate, int64_t, std::string>;

// A record is a header of type codes followed by the values' bytes in the same order, so both
// strings are collected side by side and joined at the end.
std::string sqliteRecord(const std::vector<SqlValue>& values) {
    std::string types;
    std::string body;
    for (const SqlValue& value : values) {
        if (std::holds_alternative<std::monostate>(value)) {
            // Type 0 is NULL and takes no bytes in the body.
            types += sqliteVarint(0);
        } else if (const int64_t* number = std::get_if<int64_t>(&value)) {
            types += sqliteVarint(6);  // eight-byte integer
            putBigEndian(body, static_cast<uint64_t>(*number), 8);
        } else {
            const std::string& text = std::get<std::string>(value);
            // Text of n bytes has the type code 2n + 13, which carries its length as well: the
            // word "table" gives 23.
            types += sqliteVarint(text.size() * 2 + 13);
            body += text;
        }
    }
    // The header size counts its own varint.
    size_t headerSize = types.size() + 1;
    if (headerSize > 0x7f) ++headerSize;  // two varint bytes; records here stay far below 16 KiB
    return sqliteVarint(headerSize) + types + body;
}

constexpr size_t kSqlitePageSize = 4096;

// A table b-tree leaf page holding `records` under rowids 1, 2, ...; `headerAt` is 100 on the
// first page, which begins with the database header. Empty when the records do not fit.
std::optional<std::string> sqliteLeafPage(const std::vector<std::string>& records,
                                          size_t headerAt) {
    std::string page(kSqlitePageSize, '\0');
    // Cells are stacked from the end of the page downwards while their two-byte pointers grow
    // upwards behind the 8-byte page header. The page is full when the two would meet.
    size_t contentStart = kSqlitePageSize;
    size_t pointerAt = headerAt + 8;
    for (size_t i = 0; i < records.size(); ++i) {
        // A cell holds the record's size, its rowid and the record. Rowids start at 1 and rise, so
        // the pointers come out in the key order that the b-tree requires.
        std::string cell = sqliteVarint(records[i].size()) + sqliteVarint(i + 1) + records[i];
        // The 2 accounts for the cell's own pointer. A record above 4096 - 35 = 4061 bytes would
        // have to spill onto an overflow page, which this layout does not build.
        if (cell.size() + 2 > contentStart - pointerAt || records[i].size() > kSqlitePageSize - 35)
            return std::nullopt;
        contentStart -= cell.size();
        std::memcpy(&page[contentStart], cell.data(), cell.size());
        // Offsets count from the start of the page, also on the first page, where the b-tree
        // header sits behind the 100-byte database header.
        setBigEndian(page, pointerAt, contentStart, 2);
        pointerAt += 2;
    }
    page[headerAt] = 0x0d;  // table leaf
    setBigEndian(page, headerAt + 3, records.size(), 2);
    setBigEndian(page, headerAt + 5, contentStart, 2);
    return page;
}

}  // namespace

// A negative window size asks for the bare deflate stream, since a zip entry carries its own sizes
// and checksum.
std::string deflateRaw(const std::string& data) { return deflateWith(data, -15); }

// 15 is the largest window, and the added 16 selects a gzip header and trailer. The result is
// empty if zlib fails.
std::string gzip(const std::string& data) { return deflateWith(data, 15 + 16); }

// The one date applies to each entry. Entries are written in the given order, so a folder should
// precede what lies in it.
std::string tarArchive(const std::vector<ArchiveEntry>& entries, time_t date) {
    std::string out;
    for (const ArchiveEntry& entry : entries) {
        out += tarHeader(entry, date);
        bool folder = !entry.name.empty() && entry.name.back() == '/';
        if (folder) continue;
        out += entry.bytes;
        // Data is filled up to whole blocks of 512: 700 bytes get 324 zeros. The outer remainder
        // turns 512 into 0, so an exact multiple gets no extra block.
        out.append((512 - entry.bytes.size() % 512) % 512, '\0');
    }
    // Two blocks of zeros mark the end of the archive.
    out.append(1024, '\0');
    return out;
}

// Each entry is written twice: a local header with the data goes into the output, and a matching
// record goes into a separate directory that is appended once the last entry is done. Fields that
// occur in both must agree.
std::string zipArchive(const std::vector<ArchiveEntry>& entries, time_t date) {
    DosDateTime stamp = dosDateTime(date);
    std::string out;
    std::string directory;
    for (const ArchiveEntry& entry : entries) {
        bool folder = !entry.name.empty() && entry.name.back() == '/';
        std::string packed = folder ? std::string() : deflateRaw(entry.bytes);
        uint16_t method = 8;
        // Data is stored as it is when compression failed or saved nothing. Folders take this way
        // too, since there is nothing to pack.
        if (folder || packed.empty() || packed.size() >= entry.bytes.size()) {
            packed = entry.bytes;
            method = 0;
        }
        // The checksum covers the original bytes, not the packed ones, whichever method is used.
        uint32_t crc = crc32Of(entry.bytes);
        // The offset is taken before the local header is written, because the directory has to
        // point at the start of that header.
        uint32_t offset = static_cast<uint32_t>(out.size());
        uint16_t flags = 0x0800;  // names are UTF-8

        putLittleEndian(out, 0x04034b50, 4);
        putLittleEndian(out, 20, 2);
        putLittleEndian(out, flags, 2);
        putLittleEndian(out, method, 2);
        putLittleEndian(out, stamp.time, 2);
        putLittleEndian(out, stamp.date, 2);
        putLittleEndian(out, crc, 4);
        putLittleEndian(out, packed.size(), 4);
        putLittleEndian(out, entry.bytes.size(), 4);
        putLittleEndian(out, entry.name.size(), 2);
        putLittleEndian(out, 0, 2);
        out += entry.name;
        out += packed;

        putLittleEndian(directory, 0x02014b50, 4);
        putLittleEndian(directory, 0x0314, 2);  // made on Unix, so the modes below count
        putLittleEndian(directory, 20, 2);
        putLittleEndian(directory, flags, 2);
        putLittleEndian(directory, method, 2);
        putLittleEndian(directory, stamp.time, 2);
        putLittleEndian(directory, stamp.date, 2);
        putLittleEndian(directory, crc, 4);
        putLittleEndian(directory, packed.size(), 4);
        putLittleEndian(directory, entry.bytes.size(), 4);
        putLittleEndian(directory, entry.name.size(), 2);
        // These four zeros are the lengths of the extra field and the comment, the disk number and
        // the internal attributes.
        putLittleEndian(directory, 0, 2);
        putLittleEndian(directory, 0, 2);
        putLittleEndian(directory, 0, 2);
        putLittleEndian(directory, 0, 2);
        // The upper half of the attributes holds the Unix type and mode, and the lower half holds
        // the MS-DOS folder flag. A file with mode 0644 gives 0x81a4, shifted to 0x81a40000.
        uint32_t unixMode = (folder ? 0040000u : 0100000u) | entry.mode;
        putLittleEndian(directory, (unixMode << 16) | (folder ? 0x10u : 0u), 4);
        putLittleEndian(directory, offset, 4);
        directory += entry.name;
    }
    uint32_t directoryOffset = static_cast<uint32_t>(out.size());
    out += directory;
    putLittleEndian(out, 0x06054b50, 4);
    putLittleEndian(out, 0, 2);
    putLittleEndian(out, 0, 2);
    // The count appears twice, for this disk and for the whole archive, which are the same in a
    // single file. Each has two bytes, so the limit is 65535 entries.
    putLittleEndian(out, entries.size(), 2);
    putLittleEndian(out, entries.size(), 2);
    putLittleEndian(out, directory.size(), 4);
    putLittleEndian(out, directoryOffset, 4);
    putLittleEndian(out, 0, 2);
    return out;
}

// A Debian package is an ar archive of three members in a fixed order: the format version, the
// control archive and the data archive.
std::string debianPackage(const std::string& control, const std::vector<ArchiveEntry>& data,
                          time_t date) {
    std::string controlArchive =
        gzip(tarArchive({{"./", "", 0755}, {"./control", control, 0644}}, date));
    std::string dataArchive = gzip(tarArchive(data, date));
    // The bytes are held by reference, so the strings must be named variables that outlive the
    // list. That is why the short version text has one too.
    struct Member {
        const char* name;
        const std::string& bytes;
    };
    std::string format = "2.0\n";
    const Member members[] = {
        {"debian-binary", format},
        {"control.tar.gz", controlArchive},
        {"data.tar.gz", dataArchive},
    };
    std::string out = "!<arch>\n";
    for (const Member& member : members) {
        char header[61];
        // The fields add up to 16 + 12 + 6 + 6 + 8 + 10 = 58 characters, and the two closing ones
        // make 60. The buffer has one more for the NUL, which is not copied.
        std::snprintf(header, sizeof header, "%-16s%-12lld%-6d%-6d%-8o%-10zu`\n", member.name,
                      static_cast<long long>(date), 0, 0, 0100644u, member.bytes.size());
        out.append(header, 60);
        out += member.bytes;
        // Members start at even offsets. The filler newline is not counted in the size stated in
        // the header.
        if (member.bytes.size() % 2) out.push_back('\n');
    }
    return out;
}

std::string pdfDocument(const std::string& title, const std::vector<std::string>& lines) {
    // Parentheses delimit a PDF string and the backslash escapes, so these three get a backslash
    // in front. Other bytes pass unchanged.
    auto pdfString = [](const std::string& text) {
        std::string out = "(";
        for (char c : text) {
            if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        return out + ")";
    };
    // Td moves relative to the start of the current line, so the title sits at 712 and the first
    // text line at 712 - 34 = 678.
    std::string content =
        "BT\n/F1 22 Tf\n72 712 Td\n" + pdfString(title) + " Tj\n/F1 12 Tf\n0 -34 Td\n";
    // Each line is followed by a step of 17 points down. Lines are neither wrapped nor carried
    // over to a second page.
    for (const std::string& line : lines) content += pdfString(line) + " Tj\n0 -17 Td\n";
    content += "ET\n";

    // An object's number is its position in this list, counted from 1, and references such as "5 0
    // R" rely on that. Moving or inserting an entry means renumbering the references and the
    // trailer's Root and Info.
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Title " + pdfString(title) + " /Producer (stage-demo-device) >>",
    };
    // The second line is a comment with four bytes above 127, which tells transfer tools that the
    // file is binary.
    std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    int number = 1;
    for (const std::string& object : objects) {
        // The cross-reference table needs the byte position where each object starts, so it is
        // noted before the object is appended.
        offsets.push_back(out.size());
        out += std::to_string(number++) + " 0 obj\n" + object + "\nendobj\n";
    }
    size_t xref = out.size();
    // The count is one higher than the number of objects because entry 0, the head of the free
    // list, comes first.
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[21];
        // An entry must be exactly 20 bytes, including the blank before the newline, since readers
        // find entries by multiplication. The buffer has one more for the NUL.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

namespace {

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char kRelationshipsNamespace[] =
    "http://schemas.openxmlformats.org/package/2006/relationships";
const char kOfficeDocumentRelationship[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

// The two defaults cover parts by their extension; the overrides name the parts that need a more
// specific type. They are inserted as ready XML.
std::string contentTypes(const std::string& overrides) {
    return std::string(kXmlDeclaration) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" +
           overrides + "</Types>";
}

// Holds a single link under the fixed id rId1, which the workbook's sheet element refers to. Type
// and target are inserted without escaping.
std::string relationships(const std::string& type, const std::string& target) {
    return std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + kRelationshipsNamespace +
           "\"><Relationship Id=\"rId1\" Type=\"" + type + "\" Target=\"" + target +
           "\"/></Relationships>";
}

// Office files carry the date of 1980-01-01, the earliest a zip entry can hold.
constexpr time_t kOfficeEntryDate = 315532800;

}  // namespace

std::string docxDocument(const std::vector<std::string>& paragraphs) {
    // Each string becomes a paragraph of its own with one run of text. The space attribute keeps
    // blanks at its ends from being dropped.
    std::string body;
    for (const std::string& paragraph : paragraphs)
        body +=
            "<w:p><w:r><w:t xml:space=\"preserve\">" + xmlEscaped(paragraph) + "</w:t></w:r></w:p>";
    std::string document =
        std::string(kXmlDeclaration) +
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body>" +
        body + "</w:body></w:document>";
    // A reader starts from the root relationships, which lead to the main document. The part names
    // must match the targets and the override exactly.
    return zipArchive(
        {
            {"[Content_Types].xml",
             contentTypes(
                 "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>")},
            {"_rels/.rels", relationships(kOfficeDocumentRelationship, "word/document.xml")},
            {"word/document.xml", document},
        },
        kOfficeEntryDate);
}

std::string xlsxWorkbook(const std::vector<std::vector<std::string>>& rows) {
    std::string sheetData;
    for (size_t r = 0; r < rows.size(); ++r) {
        std::string rowNumber = std::to_string(r + 1);
        sheetData += "<row r=\"" + rowNumber + "\">";
        // The column is a single letter, so cells after the 26th, column Z, are left out. Row
        // index 1 and column index 2 give the reference C2.
        for (size_t c = 0; c < rows[r].size() && c < 26; ++c) {
            std::string ref = std::string(1, static_cast<char>('A' + c)) + rowNumber;
            const std::string& value = rows[r][c];
            char* end = nullptr;
            std::strtod(value.c_str(), &end);
            // A value is a number when strtod used it up to the end: "12" is one, "12 kg" is not.
            // The empty string needs its own test, because there the end is reached without
            // reading a thing.
            bool number = !value.empty() && end && *end == '\0';
            if (number)
                sheetData += "<c r=\"" + ref + "\"><v>" + value + "</v></c>";
            else
                sheetData += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + xmlEscaped(value) +
                             "</t></is></c>";
        }
        sheetData += "</row>";
    }
    const char mainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    std::string workbook =
        std::string(kXmlDeclaration) + "<workbook xmlns=\"" + mainNamespace +
        "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"Budget\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    std::string sheet = std::string(kXmlDeclaration) + "<worksheet xmlns=\"" + mainNamespace +
                        "\"><sheetData>" + sheetData + "</sheetData></worksheet>";
    // The parts are linked in a chain: the root relationships name the workbook, and its own
    // relationships resolve rId1 to the sheet. Text is stored inline in the cells, so no table of
    // shared strings is needed.
    return zipArchive(
        {
            {"[Content_Types].xml",
             contentTypes(
                 "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                 "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>")},
            {"_rels/.rels", relationships(kOfficeDocumentRelationship, "xl/workbook.xml")},
            {"xl/workbook.xml", workbook},
            {"xl/_rels/workbook.xml.rels",
             relationships("http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/worksheet",
                           "worksheets/sheet1.xml")},
            {"xl/worksheets/sheet1.xml", sheet},
        },
        kOfficeEntryDate);
}

std::string mp3Silence(const std::string& title, const std::string& artist, double seconds) {
    auto textFrame = [](const char* id, const std::string& text) {
        std::string frame = id;
        // The frame's size counts the encoding byte as well as the text but not the 10-byte frame
        // header. In this version of the tag it is a plain big-endian number, unlike the size of
        // the whole tag below.
        putBigEndian(frame, text.size() + 1, 4);
        putBigEndian(frame, 0, 2);
        frame.push_back('\0');  // ISO-8859-1 text
        return frame + text;
    };
    std::string frames = textFrame("TIT2", title) + textFrame("TPE1", artist);
    std::string out = "ID3";
    // Version 2.3 is written as the bytes 3 and 0; the third byte holds the flags.
    out.push_back(3);
    out.push_back(0);
    out.push_back(0);
    for (int shift = 21; shift >= 0; shift -= 7)  // a synchsafe size
        out.push_back(static_cast<char>((frames.size() >> shift) & 0x7f));
    out += frames;
    // 128 kbit/s, 44.1 kHz, mono: 417 bytes per frame of 1152 samples. A frame whose side
    // information and main data are all zero decodes to silence.
    std::string frame(417, '\0');
    frame[0] = '\xff';
    frame[1] = '\xfb';
    frame[2] = '\x90';
    frame[3] = '\xc4';
    // The duration is rounded to whole frames: one second is 38.28 frames and gives 38.
    long count = std::lround(seconds * 44100.0 / 1152.0);
    for (long i = 0; i < count; ++i) out += frame;
    return out;
}

std::string waveTone(double frequency, double seconds) {
    const uint32_t rate = 11025;
    // A fraction of a sample is dropped.
    uint32_t samples = static_cast<uint32_t>(seconds * rate);
    std::string pcm;
    pcm.reserve(samples * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        double t = static_cast<double>(i) / rate;
        // The base tone is joined by its octave at 0.3 of the strength, so the sum stays within
        // 1.3 either way.
        double wave = std::sin(2 * std::numbers::pi * frequency * t) +
                      0.3 * std::sin(4 * std::numbers::pi * frequency * t);
        // Dividing by 1.3 and scaling by 0.6 caps the peak at about 19660, well inside 16 bits.
        // The exponential fades the tone to about 2 percent after one second.
        double value = 0.6 * 32767 / 1.3 * wave * std::exp(-4.0 * t);
        // Going through int16_t and then uint16_t keeps the two's complement bits of negative
        // samples without extending the sign.
        putLittleEndian(pcm, static_cast<uint16_t>(static_cast<int16_t>(std::lround(value))), 2);
    }
    std::string out = "RIFF";
    // The size leaves out the first 8 bytes of the file: 4 for "WAVE", 24 for the format chunk and
    // 8 for the data chunk's header make 36.
    putLittleEndian(out, 36 + pcm.size(), 4);
    out += "WAVEfmt ";
    putLittleEndian(out, 16, 4);
    putLittleEndian(out, 1, 2);  // PCM
    putLittleEndian(out, 1, 2);  // mono
    putLittleEndian(out, rate, 4);
    // Bytes per second, then bytes per sample and bits per sample. They must agree with the rate
    // and the 16-bit mono format.
    putLittleEndian(out, rate * 2, 4);
    putLittleEndian(out, 2, 2);
    putLittleEndian(out, 16, 2);
    out += "data";
    putLittleEndian(out, pcm.size(), 4);
    return out + pcm;
}

// The result is a valid outline of a movie without tracks or media: a file type atom, then a movie
// atom that holds nothing but its header.
std::string quickTimeMovie(time_t date) {
    std::string out;
    putBigEndian(out, 20, 4);
    out += "ftypqt  ";
    putBigEndian(out, 0x20050300, 4);
    out += "qt  ";

    std::string header;
    // The 108 bytes include the size field itself. Adding or dropping a field below means changing
    // this number.
    putBigEndian(header, 108, 4);
    header += "mvhd";
    putBigEndian(header, 0, 4);  // version and flags
    // Creation and modification time are the same.
    putBigEndian(header, static_cast<uint64_t>(date) + kQuickTimeEpochOffset, 4);
    putBigEndian(header, static_cast<uint64_t>(date) + kQuickTimeEpochOffset, 4);
    putBigEndian(header, 600, 4);         // time scale
    putBigEndian(header, 0, 4);           // duration
    putBigEndian(header, 0x00010000, 4);  // preferred rate 1.0
    putBigEndian(header, 0x0100, 2);      // preferred volume 1.0
    header.append(10, '\0');
    // The matrix that leaves the picture unchanged. The first two columns of each row are 16.16
    // fixed point and the third is 2.30, so 1.0 is 0x00010000 in the former and 0x40000000 in the
    // latter.
    const uint32_t identity[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t value : identity) putBigEndian(header, value, 4);
    header.append(24, '\0');     // preview, poster, selection and current times
    putBigEndian(header, 1, 4);  // next track id

    putBigEndian(out, 8 + header.size(), 4);
    out += "moov";
    return out + header;
}

// The database has two pages: the first holds the file header and the schema table, the second the
// rows. The names go into the SQL text without quoting, so they must be plain identifiers.
std::string sqliteDatabase(const std::string& name, const std::vector<std::string>& columns,
                           const std::vector<std::vector<std::string>>& rows) {
    std::string sql = "CREATE TABLE " + name + "(id INTEGER PRIMARY KEY";
    for (const std::string& column : columns) sql += ", " + column + " TEXT";
    sql += ")";
    // The schema row lists type, name, table name, root page and the creating statement. The 2 is
    // the page where the rows are placed below.
    std::vector<std::string> schema = {
        sqliteRecord({std::string("table"), name, name, int64_t{2}, sql}),
    };
    std::vector<std::string> records;
    for (const std::vector<std::string>& row : rows) {
        // SQLite stores NULL for an integer primary key and reads the value from the rowid, so the
        // rows get the ids 1, 2 and so on.
        std::vector<SqlValue> values = {std::monostate{}};  // the id is the rowid itself
        for (const std::string& value : row) values.push_back(value);
        records.push_back(sqliteRecord(values));
    }
    std::optional<std::string> first = sqliteLeafPage(schema, 100);
    std::optional<std::string> second = sqliteLeafPage(records, 0);
    // The result is empty when the schema or the rows do not fit on their single page.
    if (!first || !second) return {};

    std::string& page = *first;
    // Copying 16 bytes takes the 15 characters and the terminating NUL, which is part of the
    // signature.
    std::memcpy(&page[0], "SQLite format 3", 16);
    setBigEndian(page, 16, kSqlitePageSize, 2);
    page[18] = 1;  // legacy journal
    page[19] = 1;
    page[21] = 64;  // payload fractions, fixed by the format
    page[22] = 32;
    page[23] = 32;
    setBigEndian(page, 24, 1, 4);        // change counter
    setBigEndian(page, 28, 2, 4);        // pages
    setBigEndian(page, 40, 1, 4);        // schema cookie
    setBigEndian(page, 44, 4, 4);        // schema format
    setBigEndian(page, 56, 1, 4);        // UTF-8
    setBigEndian(page, 92, 1, 4);        // the page count is valid for change 1
    setBigEndian(page, 96, 3040001, 4);  // written as by SQLite 3.40.1
    return page + *second;
}

}  // namespace stage
