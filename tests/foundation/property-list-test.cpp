#include "platform/foundation/property_list.h"

#include "platform/foundation/deployment_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "tests/foundation/property-list-builder.h"
#include "tests/support/temp_tree.h"

using namespace foundation;

// GoogleTest builds a new fixture for each test, so files written to `tree` by one test are not
// shared with another through it.
class PropertyList : public ::testing::Test {
  protected:
    TempTree tree;
};

TEST_F(PropertyList, ReadsTheSameDictionaryFromXmlAndBinaryForm) {
    auto nested = std::make_shared<PlistDictionary>();
    nested->emplace("inner", PlistValue{std::string("value")});
    PlistDictionary dict;
    // The types given here must match those asked for with std::get after reading. It throws when
    // the value holds another alternative, so a count that came back as a double would fail the
    // test.
    dict.emplace("flag", PlistValue{true});
    dict.emplace("count", PlistValue{uint64_t(42)});
    dict.emplace("ratio", PlistValue{0.5});
    dict.emplace("name", PlistValue{std::string("R\xc3\xa9sum\xc3\xa9")});
    dict.emplace("nested", PlistValue{nested});

    for (bool binary : {false, true}) {
        std::string path = tree.path(binary ? "b.plist" : "x.plist");
        ASSERT_TRUE(writeDictionaryToFile(dict, path, binary));
        auto read = dictionaryWithContentsOfFile(path);
        ASSERT_TRUE(read) << (binary ? "binary" : "xml");
        EXPECT_EQ(std::get<bool>(read->at("flag").value), true);
        EXPECT_EQ(std::get<uint64_t>(read->at("count").value), 42u);
        EXPECT_DOUBLE_EQ(std::get<double>(read->at("ratio").value), 0.5);
        EXPECT_EQ(*read->at("name").asString(), "R\xc3\xa9sum\xc3\xa9");
        const PlistDictionary* inner = read->at("nested").asDictionary();
        ASSERT_TRUE(inner);
        EXPECT_EQ(*inner->at("inner").asString(), "value");
    }
}

TEST_F(PropertyList, AFileWithoutADictionaryAtTheTopGivesNoDictionary) {
    tree.writeFile("array.plist",
                   "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><true/></array></plist>");
    // The array file must be readable as a list, or the next line would pass merely because the
    // file is broken. The last check passes a folder instead of a file.
    EXPECT_TRUE(propertyListWithContentsOfFile(tree.path("array.plist")));
    EXPECT_FALSE(dictionaryWithContentsOfFile(tree.path("array.plist")));
    EXPECT_FALSE(dictionaryWithContentsOfFile(tree.path("missing.plist")));
    EXPECT_FALSE(dictionaryWithContentsOfFile(tree.root()));
}

TEST_F(PropertyList, AValueOfAKindTheReaderDoesNotMapReadsAsAbsent) {
    // {"name": "Notes", "archive": UID 1, "family": [1, UID 2, 2]}
    BinaryPlist plist;
    // Objects 1 to 3 are the keys and 4 to 6 their values, matched by position. The array at 6
    // refers to 7, 8 and 9, of which 8 is a UID.
    plist.add(BinaryPlist::dictionary({1, 2, 3}, {4, 5, 6}));
    plist.add(BinaryPlist::ascii("name"));
    plist.add(BinaryPlist::ascii("archive"));
    plist.add(BinaryPlist::ascii("family"));
    plist.add(BinaryPlist::ascii("Notes"));
    plist.add(BinaryPlist::uid(1));
    plist.add(BinaryPlist::array({7, 8, 9}));
    plist.add(BinaryPlist::integer(1));
    plist.add(BinaryPlist::uid(2));
    plist.add(BinaryPlist::integer(2));

    auto value = propertyListFromBytes(plist.bytes());
    ASSERT_TRUE(value);
    const PlistDictionary* dict = value->asDictionary();
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->size(), 2u);
    EXPECT_EQ(*dict->at("name").asString(), "Notes");
    EXPECT_FALSE(dict->count("archive"));
    const auto& family = *std::get<std::shared_ptr<PlistArray>>(dict->at("family").value);
    // The UID in the middle leaves no gap: the array shrinks from three elements to two, and the 2
    // that was third is now at index 1.
    ASSERT_EQ(family.size(), 2u);
    EXPECT_EQ(std::get<uint64_t>(family[0].value), 1u);
    EXPECT_EQ(std::get<uint64_t>(family[1].value), 2u);

    // The same objects again, but with object 5, the first UID, as the top object.
    EXPECT_FALSE(propertyListFromBytes(plist.bytes(5))) << "a UID alone is no value";
}

TEST_F(PropertyList, DatesReadAsTheyAreStoredAlsoPastTheRangeOfAnInt) {
    auto binaryDate = [](double seconds) {
        // The bits of the double are copied unchanged so that bigEndian can write them high byte
        // first; a cast would convert the number and lose its fraction.
        uint64_t bits = 0;
        std::memcpy(&bits, &seconds, sizeof bits);
        BinaryPlist plist;
        plist.add(BinaryPlist::dictionary({1}, {2}));
        plist.add(BinaryPlist::ascii("when"));
        std::string date = "\x33";  // built piece by piece: GCC 12 warns on "literal" + string&&
        date += BinaryPlist::bigEndian(bits, 8);
        plist.add(date);
        return plist.bytes();
    };
    auto xmlDate = [](const std::string& text) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>when</key><date>" + text +
               "</date></dict></plist>";
    };
    // The first date is 3803 days and 12 hours after the start of 2001: 3803 * 86400 + 43200 =
    // 328622400. The dates in 2100 and 1900 lie beyond 2147483647 and -2147483648, so a 32-bit
    // count of seconds could not hold them.
    const struct {
        std::string bytes;
        double secondsSince2001;
    } cases[] = {
        {xmlDate("2011-06-01T12:00:00Z"), 328622400},
        {xmlDate("2100-01-01T00:00:00Z"), 3124137600},
        {xmlDate("1900-01-01T00:00:00Z"), -3187296000},
        {binaryDate(-0.5), -0.5},
        {binaryDate(1e12), 1e12},
    };
    for (const auto& c : cases) {
        auto value = propertyListFromBytes(c.bytes);
        ASSERT_TRUE(value && value->asDictionary()) << c.secondsSince2001;
        const auto* date = std::get_if<PlistDate>(&value->asDictionary()->at("when").value);
        ASSERT_TRUE(date) << c.secondsSince2001;
        // Exact comparison works here because a double holds each of these numbers without
        // rounding.
        EXPECT_EQ(date->secondsSince2001, c.secondsSince2001);
    }
}

TEST_F(PropertyList, DatesPastWhatTheFileFormatHoldsAreWrittenAsTheNearestItHolds) {
    // These are the ends of a signed 32-bit count of seconds. Values beyond them, infinity
    // included, become the nearer end, and NaN becomes 0. XML drops the fraction toward zero, so
    // -7.5 reads back as -7, not -8.
    constexpr double kLatest = 2147483647, kEarliest = -2147483648;
    const struct {
        double written, readFromXml, readFromBinary;  // XML dates hold whole seconds
    } cases[] = {
        {12.25, 12, 12.25},
        {-7.5, -7, -7.5},
        {1e300, kLatest, kLatest},
        {-1e300, kEarliest, kEarliest},
        {std::numeric_limits<double>::infinity(), kLatest, kLatest},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
    };
    for (bool binary : {false, true}) {
        for (const auto& c : cases) {
            PlistDictionary dict;
            dict.emplace("when", PlistValue{PlistDate{c.written}});
            // Every case writes to the same path, so each write has to replace the previous file
            // before the value is read back.
            const std::string path = tree.path("dates.plist");
            ASSERT_TRUE(writeDictionaryToFile(dict, path, binary));
            auto read = dictionaryWithContentsOfFile(path);
            ASSERT_TRUE(read) << c.written;
            EXPECT_EQ(std::get<PlistDate>(read->at("when").value).secondsSince2001,
                      binary ? c.readFromBinary : c.readFromXml)
                << c.written << (binary ? " binary" : " XML");
        }
    }
}

TEST_F(PropertyList, DeploymentSettingsAreReadFromUnderTheDeviceRoot) {
    setenv("QUARVEL_ROOT", tree.root().c_str(), 1);
    EXPECT_EQ(foundation::readDeploymentSettings().iFileBundleIdentifier, "")
        << "no file: empty settings";
    tree.makeDirectory("etc/quarvel");
    PlistDictionary dict;
    dict.emplace("iFileBundleIdentifier", PlistValue{std::string("eu.heinelt.ifile")});
    dict.emplace("MyFileBundleIdentifier", PlistValue{uint64_t(7)});  // not a string
    ASSERT_TRUE(writeDictionaryToFile(dict, tree.path("etc/quarvel/deployment.plist")));
    foundation::DeploymentSettings settings = foundation::readDeploymentSettings();
    EXPECT_EQ(settings.iFileBundleIdentifier, "eu.heinelt.ifile");
    EXPECT_EQ(settings.myFileBundleIdentifier, "");
    unsetenv("QUARVEL_ROOT");
}
