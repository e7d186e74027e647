/*
 * Checks the datastore's contract with its host through whole queries: the one domain it answers
 * under, the empty list it commits when a text names nothing, and the identifiers that tie rows to
 * icons. The query helper takes the committed rows away, so the tests look at those rows and then
 * at what the store itself still holds.
 */
#include <gtest/gtest.h>

#include <set>

#include "tests/searchbundle/datastore_fixture.h"

using Datastore = DatastoreTest;

TEST_F(Datastore, AnswersOneDomainUnderItsDisplayIdentifier) {
    auto domains = store->searchDomains();
    ASSERT_EQ(domains.size(), 1u);
    EXPECT_EQ(domains[0], TLDomain("com.orvandel.quarvel", "Filesystem"));
    EXPECT_EQ(store->displayIdentifierForDomain(domains[0]), "com.orvandel.quarvel");
    EXPECT_EQ(store->displayIdentifierForDomain(-7), "com.orvandel.quarvel");
    EXPECT_FALSE(store->blockDatastoreComplete());
}

TEST_F(Datastore, QueriesThatNameNoDirectoryOrTextFileCommitAnEmptyList) {
    for (const char* s : {"", "hello", "~", "~/notes", "/no/such/dir", "photo.png", "a b c"}) {
        EXPECT_TRUE(query(s).empty()) << s;
        // The fixture sets this just when a section came back, starting from -1, so it shows that
        // an empty list was really committed.
        EXPECT_EQ(committedDomain, store->searchDomains()[0]) << s;
    }
}

TEST_F(Datastore, ASearchStringIsUsedExactlyAsTyped) {
    device.writeFile("dir/notes.txt", "hi");
    // Leading blanks and a tilde are not trimmed or expanded.
    const std::string leadingBlank = std::string(" ").append(device.path("dir"));
    EXPECT_TRUE(query(leadingBlank).empty());
    auto rows = query(device.path("dir/./notes.txt"));
    ASSERT_EQ(rows.size(), 2u);
    // The "/./" stays in the row's path: the typed path is not normalized.
    EXPECT_EQ(rows[1].url(), device.path("dir/./notes.txt"));
}

TEST_F(Datastore, ANewQueryReplacesTheRowsAndIconsOfTheLastOne) {
    device.writeFile("dir/a.txt");
    auto first = query(device.path("dir"));
    ASSERT_EQ(first.size(), 2u);
    // One icon for the back row and one for a.txt.
    EXPECT_EQ(store->iconImageCount(), 2u);
    EXPECT_TRUE(query("nothing").empty());
    EXPECT_TRUE(store->searchResults().empty());
    EXPECT_EQ(store->iconImageCount(), 0u);
}

TEST_F(Datastore, RowsCarryFlagsAndRandomIdentifiersBelowTheBound) {
    for (int i = 0; i < 40; ++i) device.writeFile("many/f" + std::to_string(i));
    auto rows = query(device.path("many"));
    ASSERT_EQ(rows.size(), 41u);
    std::set<uint64_t> identifiers;
    // Starts at 1 because the back row has a fixed identifier, not a drawn one.
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_TRUE(rows[i].hasFlags);
        EXPECT_EQ(rows[i].flags, 64);
        EXPECT_LT(rows[i].identifier, 0x7fffffffu);
        identifiers.insert(rows[i].identifier);
    }
    EXPECT_GT(identifiers.size(), 30u) << "identifiers are drawn at random";
}

namespace {

// Draws the back row's number twice, then every number twice over: 1806, 1806, 0, 0, 1, 1...
uint32_t repeatingDraw(uint32_t) {
    // Counts across the whole process, so the sequence starts with 1806 for its first user alone.
    // Call 5 gives (5 - 2) / 2 = 1.
    static uint32_t calls = 0;
    uint32_t n = calls++;
    return n < 2 ? 1806 : (n - 2) / 2;
}

}  // namespace

TEST_F(Datastore, IdentifiersAreUniqueWithinAListingAndNeverTheBackRowsSoIconsFollowTheirRows) {
    for (int i = 0; i < 100; ++i) {
        device.makeDirectory("many/d" + std::to_string(i));
        device.writeFile("many/f" + std::to_string(i) + ".txt");
    }
    // Has to come before the query, which draws the numbers. The 200 entries need 200 different
    // ones while the source repeats each, so the datastore must draw again after a repeat or an
    // 1806.
    store->setIdentifierSource(repeatingDraw);
    auto rows = query(device.path("many"));
    ASSERT_EQ(rows.size(), 201u);
    std::set<uint64_t> identifiers;
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_NE(rows[i].identifier, 1806u) << rows[i].title();
        EXPECT_TRUE(identifiers.insert(rows[i].identifier).second) << rows[i].title();
        // Icons are looked up by identifier, so two rows sharing a number would share one icon;
        // the title's first letter tells which icon is due.
        EXPECT_EQ(registeredIcon(rows[i]), iconPath(rows[i].title()[0] == 'd' ? "folder" : "text"))
            << rows[i].title();
    }
    EXPECT_EQ(registeredIcon(rows[0]), iconPath("Back"));
}

TEST_F(Datastore, MadeRowsHoldTheirTextsAndAreNotYetAppended) {
    SPSearchResult row = store->resultWithTitleSubtitleUrl("t", "s", "/u");
    EXPECT_EQ(row.title(), "t");
    EXPECT_EQ(row.subtitle(), "s");
    EXPECT_EQ(row.url(), "/u");
    EXPECT_TRUE(row.hasFlags);
    EXPECT_EQ(row.flags, 64);
    EXPECT_FALSE(row.summary());
    EXPECT_FALSE(row.numberOfSummaryLines);
    // Making a row does not append it; the store's results stay empty.
    EXPECT_TRUE(store->searchResults().empty());
}
