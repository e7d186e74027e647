/*
 * Checks the pass that measures a property list, XML or binary, and reports its depth, value
 * count, byte count and hazard. Helpers turn a body, a nesting depth or one encoded value into a
 * complete file; the binary ones go through BinaryPlist, where an object's index is its place in
 * the order of the add calls. The first two tests compare measurements with counts worked out by
 * hand. The last feeds in malformed or oversized lists, some under lowered limits, and where the
 * default limits apply it also requires that the reader yields nothing.
 */
#include "platform/foundation/property_list_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/property_list.h"
#include "tests/foundation/property-list-builder.h"

using namespace foundation;

namespace {

// The body goes in unescaped, so a case can pass unclosed tags, comments or NUL bytes while the
// prolog and the plist element around it stay the same.
std::string xml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" +
           body + "</plist>\n";
}

// A literal with the NUL bytes it holds.
template <size_t N>
std::string bytesOf(const char (&literal)[N]) {
    // Building the string from the pointer alone would stop at the first NUL. N counts the
    // terminator too, so it is taken off: "<array\0>" has N = 9 and gives 8 bytes.
    return std::string(literal, N - 1);
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Arrays nested `levels` deep around a `true`, in binary form.
std::string binaryChain(int levels) {
    BinaryPlist plist;
    // Object i refers to object i + 1, and the last array refers to the `true` added after the
    // loop: for 2 levels the chain is 0, 1, 2. Indexes are one byte wide, so `levels` may be at
    // most 255.
    for (int i = 0; i < levels; ++i) plist.add(BinaryPlist::array({uint8_t(i + 1)}));
    plist.add(BinaryPlist::yes());
    return plist.bytes();
}

// Arrays `levels` deep, each holding two references to the next, around a `true`.
std::string sharedReferences(int levels) {
    BinaryPlist plist;
    // Both references name the same object, so the file grows by one object per level while the
    // values reached double. With 10 levels the file has 11 objects but expands to 1 + 2 + 4 + ...
    // + 1024 = 2047 values, which is past the limit of 1000 used below.
    for (int i = 0; i < levels; ++i)
        plist.add(BinaryPlist::array({uint8_t(i + 1), uint8_t(i + 1)}));
    plist.add(BinaryPlist::yes());
    return plist.bytes();
}

// {"a": <value>} with the value given as an encoded object.
std::string binaryDictionaryOf(std::string value) {
    BinaryPlist plist;
    // The references rely on the order of the add calls: the dictionary is object 0, and so the
    // default top object, its key is 1 and its value 2.
    plist.add(BinaryPlist::dictionary({1}, {2}));
    plist.add(BinaryPlist::ascii("a"));
    plist.add(std::move(value));
    return plist.bytes();
}

PlistLimits limitsWith(uint32_t depth, uint64_t values, uint64_t bytes, uint64_t steps) {
    // Zero stands for "keep the default", so a case lowers just the limit it is about. A limit of
    // zero itself cannot be set through this helper.
    PlistLimits limits;
    if (depth) limits.depth = depth;
    if (values) limits.values = values;
    if (bytes) limits.bytes = bytes;
    if (steps) limits.steps = steps;
    return limits;
}

}  // namespace

TEST(PropertyListGuard, ReadableListsAreMeasuredAsLibplistBuildsThem) {
    BinaryPlist sameDictionary;
    // Keys 1 and 2 pair with values 3 and 4 by position, and the array at 3 holds 5 and 6. Seven
    // objects are each reached once, which gives the 7 values expected below; the array inside the
    // dictionary gives depth 2.
    sameDictionary.add(BinaryPlist::dictionary({1, 2}, {3, 4}));
    sameDictionary.add(BinaryPlist::ascii("a"));
    sameDictionary.add(BinaryPlist::ascii("b"));
    sameDictionary.add(BinaryPlist::array({5, 6}));
    sameDictionary.add(BinaryPlist::integer(1));
    sameDictionary.add(BinaryPlist::yes());
    sameDictionary.add(BinaryPlist::ascii("xy"));  // {a: [true, "xy"], b: 1}

    // 70000 objects declared, two reached: the memo of objects is kept sparse.
    std::string manyDeclared = "bplist00\xA2\x01\x01\x09";
    // Laid out by hand, because BinaryPlist hands out one-byte indexes. The array takes bytes 8 to
    // 10 and the `true` byte 11, so the offset table starts at 12. Its first entry is 8 and the
    // other 69999 are 11. The array refers to object 1 twice, hence 3 values.
    manyDeclared += std::string("\x08\x0B") + std::string(69998, '\x0B');
    manyDeclared += std::string(6, '\0') + "\x01\x01" + BinaryPlist::bigEndian(70000, 8) +
                    BinaryPlist::bigEndian(0, 8) + BinaryPlist::bigEndian(12, 8);

    // Depth counts the open containers around the deepest point, so a lone string has depth 0. An
    // array written as an empty tag adds a value but no depth.
    const struct {
        const char* name;
        std::string bytes;
        uint32_t depth;
        uint64_t values;  // keys included
    } cases[] = {
        {"an XML dictionary with a nested array",
         xml("<dict><key>a</key><array><true/><string>xy</string></array>"
             "<key>b</key><integer>1</integer></dict>"),
         2, 7},
        {"the same dictionary in binary form", sameDictionary.bytes(), 2, 7},
        {"a lone string", xml("<string>text</string>"), 0, 1},
        {"an empty array tag opens no level", xml("<array><array/><array></array></array>"), 2, 3},
        {"values after an empty root tag go into the root", xml("<array/><true/><false/>"), 1, 3},
        {"a quoted attribute may hold angle brackets and a comment start",
         xml("<array x=\"><!--\"><array><array></array></array></array>"), 3, 3},
        {"comments and CDATA inside text hide the tags they hold",
         xml("<dict><key>a<!-- <array> --></key><string><![CDATA[<array>]]></string></dict>"), 1,
         3},
        {"a DOCTYPE's internal subset is skipped to its end",
         "<!DOCTYPE plist [ <!ENTITY x \"<array>\"> ]><plist><array/></plist>", 1, 1},
        {"a tag name ends at a blank", xml("<array\n><array\tx='1'></array></array>"), 2, 2},
        {"a second key in a row is a string value", xml("<dict><key>a</key><key>b</key></dict>"), 1,
         3},
        {"each reference to a shared binary object counts", sharedReferences(3), 3, 1 + 2 + 4 + 8},
        {"declared objects that are never reached do not count", manyDeclared, 1, 3},
    };
    for (const auto& c : cases) {
        const PlistMeasure m = measurePropertyList(c.bytes);
        EXPECT_EQ(m.hazard, PlistHazard::None) << c.name << ": " << plistHazardName(m.hazard);
        EXPECT_EQ(m.depth, c.depth) << c.name;
        EXPECT_EQ(m.values, c.values) << c.name;
    }
}

// A data object is stored once but counted per reference: 100 references to 1000 bytes make
// 100000. In the second list the one-letter key adds 2 and the three UTF-16 units add 4 * (3 + 1)
// = 16, so 18 in total.
TEST(PropertyListGuard, StringAndDataBytesCountForEveryReference) {
    BinaryPlist plist;
    plist.add(BinaryPlist::array(std::vector<uint8_t>(100, 1)));
    plist.add(BinaryPlist::data(1000));
    EXPECT_EQ(measurePropertyList(plist.bytes()).bytes, 100u * 1000u);

    // libplist converts UTF-16 into a buffer of four bytes per unit and one more.
    EXPECT_EQ(measurePropertyList(binaryDictionaryOf(BinaryPlist::utf16(u"abc"))).bytes,
              2u + 4u * 4u);
}

TEST(PropertyListGuard, EachHazardIsNamedBeforeLibplistMeetsIt) {
    BinaryPlist cycle;
    // Object 0 refers to 1 and object 1 back to 0, so following the references would not end.
    cycle.add(BinaryPlist::array({1}));
    cycle.add(BinaryPlist::array({0}));

    BinaryPlist danglingReference;
    // The list has just objects 0 and 1, so index 5 names nothing.
    danglingReference.add(BinaryPlist::array({5}));
    danglingReference.add(BinaryPlist::yes());

    BinaryPlist numberKey;
    // Object 1 serves as both key and value. An integer is fine as a value, so it is its use as a
    // key that makes the list malformed.
    numberKey.add(BinaryPlist::dictionary({1}, {1}));
    numberKey.add(BinaryPlist::integer(7));

    std::string offsetIntoTable = binaryChain(1);
    // The trailer is 32 bytes and the table before it has two one-byte offsets, so this index is
    // the table's first entry. The objects take bytes 8 to 10, which puts the table at 11, or
    // 0x0B: object 0 now claims to start on the table itself.
    offsetIntoTable[offsetIntoTable.size() - 32 - 2] = '\x0B';  // object 0 at the table

    BinaryPlist manyData;
    // The file holds the 1000 bytes once, but 100 references bring the count to 100000, twice the
    // 50000 its case allows.
    manyData.add(BinaryPlist::array(std::vector<uint8_t>(100, 1)));
    manyData.add(BinaryPlist::data(1000));

    std::string collidingKeys;
    // The keys k0 to k63 are all different, so the dictionary keeps growing and no entry replaces
    // an earlier one.
    for (int i = 0; i < 64; ++i) collidingKeys += "<key>k" + std::to_string(i) + "</key><true/>";

    const struct {
        const char* name;
        std::string bytes;
        PlistLimits limits;
        PlistHazard hazard;
    } cases[] = {
        {"U+0000 in a UTF-16 key",
         [] {
             // This list is built in place because binaryDictionaryOf fixes the key as "a", and
             // here the key is the part that must hold the NUL.
             BinaryPlist p;
             p.add(BinaryPlist::dictionary({1}, {2}));
             // The explicit length of 3 keeps the unit after the NUL; without it the string would
             // end at "a" and the case would hold no NUL at all.
             p.add(BinaryPlist::utf16(std::u16string(u"a\0b", 3)));
             p.add(BinaryPlist::yes());
             return p.bytes();
         }(),
         {},
         PlistHazard::NulCharacter},
        {"U+0000 in a UTF-16 value",
         binaryDictionaryOf(BinaryPlist::utf16(std::u16string(u"x\0", 2))),
         {},
         PlistHazard::NulCharacter},
        {"a NUL byte after an array tag",
         xml(repeat(bytesOf("<array\0>"), 3)),
         {},
         PlistHazard::NulCharacter},
        {"a NUL byte in an XML string",
         xml(bytesOf("<dict><key>a</key><string>x\0</string></dict>")),
         {},
         PlistHazard::NulCharacter},
        {"a binary array that holds itself", cycle.bytes(), {}, PlistHazard::Cycle},
        {"binary arrays nested past the limit", binaryChain(10), limitsWith(5, 0, 0, 0),
         PlistHazard::TooDeep},
        {"XML arrays nested past the limit", xml(repeat("<array>", 10)), limitsWith(5, 0, 0, 0),
         PlistHazard::TooDeep},
        {"XML arrays behind a quoted comment start, nested past the limit",
         xml("<array x=\"><!--\">" + repeat("<array>", 10)), limitsWith(5, 0, 0, 0),
         PlistHazard::TooDeep},
        {"shared references that expand past the value limit", sharedReferences(10),
         limitsWith(0, 1000, 0, 0), PlistHazard::TooManyValues},
        {"a data object referenced past the byte limit", manyData.bytes(),
         limitsWith(0, 0, 50000, 0), PlistHazard::TooManyBytes},
        {"ancestor checks of a deep binary chain past the step limit", binaryChain(100),
         limitsWith(0, 0, 0, 1000), PlistHazard::TooManySteps},
        {"key comparisons of an XML dictionary past the step limit",
         xml("<dict>" + collidingKeys + "</dict>"), limitsWith(0, 0, 0, 10000),
         PlistHazard::TooManySteps},
        {"entity decoding of a long string past the step limit",
         xml("<array><string>" + repeat("&lt;", 1000) + "</string></array>"),
         limitsWith(0, 0, 0, 100000), PlistHazard::TooManySteps},
        {"a reference past the last object", danglingReference.bytes(), {}, PlistHazard::Malformed},
        {"an object offset that points into the offset table",
         offsetIntoTable,
         {},
         PlistHazard::Malformed},
        {"a dictionary key that is a number", numberKey.bytes(), {}, PlistHazard::Malformed},
        {"an empty UTF-16 string",
         binaryDictionaryOf(BinaryPlist::utf16(u"")),
         {},
         PlistHazard::Malformed},
        {"fewer than eight bytes", "bplist0", {}, PlistHazard::Malformed},
        {"an XML closing tag that does not match",
         xml("<array></dict>"),
         {},
         PlistHazard::Malformed},
        {"an XML tag libplist does not know",
         xml("<array><date/><foo/></array>"),
         {},
         PlistHazard::Malformed},
        {"an XML tag name that runs into a slash", xml("<array/ >"), {}, PlistHazard::Malformed},
        {"an XML dictionary value without a key",
         xml("<dict><true/></dict>"),
         {},
         PlistHazard::Malformed},
        {"an XML array left open", xml("<array><true/>"), {}, PlistHazard::Malformed},
    };
    for (const auto& c : cases) {
        const PlistMeasure m = measurePropertyList(c.bytes, c.limits);
        EXPECT_EQ(m.hazard, c.hazard) << c.name << ": " << plistHazardName(m.hazard);
        // The reader is called without limits of its own, so it is compared just for cases that
        // use the defaults. A list that is a hazard merely under a lowered limit may well be
        // readable.
        if (c.limits == PlistLimits{}) {
            EXPECT_FALSE(propertyListFromBytes(c.bytes)) << c.name << " reads as nothing";
        }
    }
}
