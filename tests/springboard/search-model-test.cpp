/*
 * Tests the search model from setting a query string to the rows and icons it shows. The
 * datastores run away from the main thread and their answers come back through the event loop,
 * where the fixture's callbacks count result changes and collect the rows whose icons arrived.
 * Tests therefore run the loop until that state changes, except where one holds delivery back on
 * purpose. A scripted datastore serves the checks on order, timing and threads, and a loaded
 * bundle the checks on real rows and images.
 */
#include "platform/springboard/search_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/search/bundle_loader.h"
#include "tests/springboard/event_loop.h"
#include "tests/springboard/fake_datastore.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/png.h"

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;

namespace {

using namespace std::chrono_literals;

using SectionName = std::pair<std::string, std::string>;  // display identifier, header title

// A fresh model, installed as the shared one, on a scratch device.
class SearchModelTest : public DeviceRootTest {
  protected:
    SearchModelTest() {
        testApplication();
        // Clears what earlier tests may have left, so that a later check for an empty last error
        // speaks of this test only.
        objc_clearLastError();
        model = std::make_shared<SBSearchModel>();
        SBSearchModel::setSharedInstance(model);
        model->onResultsChanged([this] { ++resultsChanges; });
        // The announced range includes its last row. It is spread into single pairs in a set, so a
        // row announced twice counts once and the set's size is the number of distinct rows.
        model->onIconsChanged([this](int64_t section, int64_t first, int64_t last) {
            for (int64_t row = first; row <= last; ++row) iconRows.emplace(section, row);
        });
    }
    ~SearchModelTest() override {
        // The worker stops before the device root goes away.
        SBSearchModel::setSharedInstance(nullptr);
        // The shared slot was emptied first, so this can give up the remaining reference. A
        // destructor's body runs before the base class is destroyed, which is what keeps the
        // device root in place until then.
        model.reset();
    }

    // Failures are added rather than asserted, because a fatal assertion can't be used in a
    // function that returns a value.
    std::shared_ptr<TLSearchDatastore> quarvelDatastore() {
        auto datastore = loadSearchBundle(QUARVEL_BUNDLE_DIR);
        if (!datastore) {
            ADD_FAILURE() << datastore.error().reason;
            return nullptr;
        }
        return *datastore;
    }

    // Sets the query string and runs the event loop until its rows are shown.
    void search(const std::string& text) {
        // The counter is compared with its earlier value, so a test may search repeatedly and each
        // query must still announce its results exactly once.
        const int before = resultsChanges;
        model->setQueryString(text);
        // The wait relies on isSearching turning true within setQueryString; otherwise it would
        // end at once with the old rows. A failed assertion leaves this helper only, and the
        // calling test goes on.
        ASSERT_TRUE(runEventsUntil([&] { return !model->isSearching(); }))
            << "no results for " << text;
        EXPECT_EQ(resultsChanges, before + 1);
        EXPECT_EQ(model->resultsQueryString(), text);
    }

    std::vector<SectionName> sectionNames() const {
        std::vector<SectionName> names;
        for (int64_t i = 0; i < model->numberOfSections(); ++i)
            names.emplace_back(model->section(i)->displayIdentifier(),
                               model->section(i)->category());
        return names;
    }

    // A section that does not exist gives an empty list, so a comparison fails plainly instead of
    // following a null pointer.
    std::vector<std::string> titles(int64_t section) const {
        std::vector<std::string> result;
        if (auto s = model->section(section))
            for (const SPSearchResult& row : s->results()) result.emplace_back(row.title());
        return result;
    }

    // Nothing is checked here: the section must exist and the row must be below its count.
    uint64_t identifierAt(int64_t section, int64_t row) const {
        return model->section(section)->results()[static_cast<size_t>(row)].identifier;
    }

    std::shared_ptr<SBSearchModel> model;
    int resultsChanges = 0;
    std::set<std::pair<int64_t, int64_t>> iconRows;  // rows whose icons were announced
};

// ---- The model as the extension reaches it

TEST_F(SearchModelTest, TheExtensionFindsTheDatastoreRowsThroughTheRuntime) {
    const std::string media = device.makeDirectory("var/mobile/Media");
    device.makeDirectory("var/mobile/Media/DCIM");
    device.writeFile("var/mobile/Media/notes.txt", "hello");
    model->addDatastore(quarvelDatastore());

    // The class is looked up by name and every call goes through a selector, so this covers the
    // registered method names and signatures, which direct C++ calls would pass by.
    id modelClass = objc_getClassObject(objc_getClass("SBSearchModel"));
    ASSERT_NE(modelClass, nullptr);
    auto shared = msgSendChecked<id>(modelClass, selector<"sharedInstance">());
    ASSERT_TRUE(shared.has_value()) << shared.error();
    ASSERT_EQ(*shared, model);

    // The checked form reports a failed send as an error value, which the assertion can print.
    auto sent = msgSendChecked<void, std::string>(*shared, selector<"setQueryString:">(), media);
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_TRUE(runEventsUntil([&] { return resultsChanges == 1; }));
    EXPECT_EQ(msgSend<std::string>(*shared, selector<"queryString">()), media);
    EXPECT_EQ(msgSend<int64_t>(*shared, selector<"numberOfSections">()), 1);

    id section = msgSend<id>(*shared, selector<"sectionAtIndex:">(), int64_t{0});
    ASSERT_NE(section, nullptr) << objc_lastError();
    EXPECT_TRUE(msgSend<bool>(section, selector<"hasDisplayIdentifier">()));
    EXPECT_EQ(msgSend<std::string>(section, selector<"displayIdentifier">()),
              "com.orvandel.quarvel");
    // One row leads back to the parent folder, and the other two are DCIM and notes.txt.
    ASSERT_EQ(msgSend<int64_t>(section, selector<"count">()), 3);

    id back = msgSend<id>(section, selector<"resultsAtIndex:">(), int64_t{0});
    ASSERT_NE(back, nullptr);
    // The back row has this fixed identifier, and the loop below checks that no directory entry
    // shares it.
    EXPECT_EQ(msgSend<uint64_t>(back, selector<"identifier">()), 1806u);
    EXPECT_EQ(msgSend<std::string>(back, selector<"title">()), "< Back");
    EXPECT_EQ(msgSend<std::string>(back, selector<"url">()), device.path("var/mobile"));
    EXPECT_EQ(msgSend<std::string>(back, selector<"subtitle">()),
              "Go back to " + device.path("var/mobile"));
    EXPECT_EQ(msgSend<int64_t>(back, selector<"numberOfSummaryLines">()), 0);
    EXPECT_EQ(msgSend<std::string>(back, selector<"summary">()), "");

    // Entries come in the order the directory lists them.
    std::map<std::string, std::string> urls;
    // Collecting the rows in a map keyed by title makes the comparison independent of the listing
    // order.
    for (int64_t row = 1; row < 3; ++row) {
        id result = msgSend<id>(section, selector<"resultsAtIndex:">(), row);
        ASSERT_NE(result, nullptr);
        EXPECT_NE(msgSend<uint64_t>(result, selector<"identifier">()), 1806u);
        EXPECT_EQ(msgSend<int64_t>(result, selector<"numberOfSummaryLines">()), 3);
        EXPECT_THAT(msgSend<std::string>(result, selector<"summary">()), StartsWith("Created: "));
        urls[msgSend<std::string>(result, selector<"title">())] =
            msgSend<std::string>(result, selector<"url">());
    }
    EXPECT_THAT(
        urls, ElementsAre(Pair("DCIM", media + "/DCIM"), Pair("notes.txt", media + "/notes.txt")));

    // With three rows, 3 is the first index past the end. An index out of range is an ordinary
    // question answered with null, so the last error must still be empty afterwards.
    EXPECT_EQ(msgSend<id>(section, selector<"resultsAtIndex:">(), int64_t{3}), nullptr);
    EXPECT_EQ(msgSend<id>(section, selector<"resultsAtIndex:">(), int64_t{-1}), nullptr);
    EXPECT_EQ(msgSend<id>(*shared, selector<"sectionAtIndex:">(), int64_t{1}), nullptr);
    EXPECT_EQ(objc_lastError(), "");
}

TEST_F(SearchModelTest, AResultObjectKeepsItsRowAfterTheNextQueryReplacesTheSections) {
    const std::string media = device.makeDirectory("var/mobile/Media");
    model->addDatastore(quarvelDatastore());
    search(media);
    // Only the result object is held, not its section, so it has to keep its row's data alive by
    // itself.
    id kept = msgSend<id>(model->sectionAtIndex(0), selector<"resultsAtIndex:">(), int64_t{0});
    ASSERT_NE(kept, nullptr);

    // Nothing exists at this path, so the datastore answers no rows and the only section
    // disappears.
    search(device.path("nothing/here"));
    EXPECT_EQ(model->numberOfSections(), 0);
    EXPECT_EQ(model->sectionAtIndex(0), nullptr);
    EXPECT_EQ(msgSend<std::string>(kept, selector<"url">()), device.path("var/mobile"));
}

// ---- Sections

class SearchModelOrder : public SearchModelTest, public ::testing::WithParamInterface<bool> {};

// The fake commits "second", then "empty", then "first", so sections listed as they arrive would
// come out reversed. Running with the bundle added first and last shows that the order between
// datastores is kept as well.
TEST_P(SearchModelOrder, SectionsFollowTheOrderTheDomainsWereAddedInWhateverTheCommitOrder) {
    const bool quarvelFirst = GetParam();
    const std::string media = device.makeDirectory("var/mobile/Media");
    device.writeFile("var/mobile/Media/a.txt", "a");
    // Its domains commit last to first, and the empty one answers no rows.
    auto fake = std::make_shared<FakeDatastore>(
        std::vector<FakeDatastore::Domain>{{"com.example.first", "Firsts", 2},
                                           {"com.example.empty", "Empties", 0},
                                           {"com.example.second", "Seconds", 1}});
    if (quarvelFirst) {
        model->addDatastore(quarvelDatastore());
        model->addDatastore(fake);
    } else {
        model->addDatastore(fake);
        model->addDatastore(quarvelDatastore());
    }
    const SectionName quarvel{"com.orvandel.quarvel", "Filesystem"};
    const SectionName first{"com.example.first", "Firsts"};
    const SectionName second{"com.example.second", "Seconds"};
    // The domain without rows is absent from both lists: a section is shown only when it has rows.
    const std::vector<SectionName> all = quarvelFirst
                                             ? std::vector<SectionName>{quarvel, first, second}
                                             : std::vector<SectionName>{first, second, quarvel};

    search(media);
    EXPECT_EQ(sectionNames(), all);
    // The bundle contributes one section, so the fake's first one moves to index 1 when the bundle
    // was added before it.
    const int64_t firstIndex = quarvelFirst ? 1 : 0;
    EXPECT_THAT(titles(firstIndex), ElementsAre(media + " 0", media + " 1"));
    EXPECT_THAT(titles(firstIndex + 1), ElementsAre(media + " 0"));

    // A path the datastore answers with nothing leaves out its section only.
    const std::string missing = device.path("missing");
    search(missing);
    EXPECT_EQ(sectionNames(), (std::vector<SectionName>{first, second}));
    EXPECT_THAT(titles(0), ElementsAre(missing + " 0", missing + " 1"));

    // The section that was missing must return to its old place, not to the end, so its position
    // can't depend on which query first gave it rows.
    search(media);
    EXPECT_EQ(sectionNames(), all);
}

// The lambda turns the flag into a readable suffix for each test's name.
INSTANTIATE_TEST_SUITE_P(BothOrders, SearchModelOrder, ::testing::Bool(), [](const auto& info) {
    return info.param ? "DatastoreAddedFirst" : "DatastoreAddedLast";
});

// ---- The worker

TEST_F(SearchModelTest, ASlowQueryLeavesTheMainThreadFreeAndOnlyTheLatestStringRunsAfterIt) {
    auto fake = std::make_shared<FakeDatastore>(
        std::vector<FakeDatastore::Domain>{{"com.example.slow", "Slow", 1}});
    // Set before the datastore is added, because the worker reads this string without a lock.
    fake->blockOn = "slow";
    model->addDatastore(fake);

    // Should setQueryString ever wait for the datastore, this lets the query go on, so the
    // test fails instead of hanging.
    std::atomic<bool> finished{false};
    std::atomic<bool> watchdogOpened{false};
    std::thread watchdog([&] {
        // Waits at most 1000 times 10 ms, about ten seconds, in short steps so that it ends soon
        // after the test sets the flag.
        for (int i = 0; i < 1000 && !finished; ++i) std::this_thread::sleep_for(10ms);
        if (!finished) {
            watchdogOpened = true;
            fake->gate.open();
        }
    });

    model->setQueryString("slow");
    // Once the gate is reached, the query is known to be inside the datastore, and the strings set
    // below arrive while it runs.
    ASSERT_TRUE(runEventsUntil([&] { return fake->gate.reached(); }));
    bool timerFired = false;
    // A timer of zero length fires only when the event loop turns, so it shows that the main
    // thread is still being served.
    QTimer::singleShot(0, [&] { timerFired = true; });
    EXPECT_TRUE(runEventsUntil([&] { return timerFired; }, 5s))
        << "the event loop stopped while a query ran";
    // Both strings are set while "slow" is held. The second replaces the first before the worker
    // is free, so "second" must never reach the datastore.
    model->setQueryString("second");
    model->setQueryString("third");
    EXPECT_FALSE(watchdogOpened) << "setQueryString waited for the running query";
    // The query string changes at once, while the sections stay as they were until rows for the
    // latest string arrive.
    EXPECT_EQ(model->queryString(), "third");
    EXPECT_TRUE(model->isSearching());
    EXPECT_EQ(model->numberOfSections(), 0);

    fake->gate.open();
    EXPECT_TRUE(runEventsUntil([&] { return !model->isSearching(); }));
    // Must come before the join, or the watchdog would go on waiting for its full time.
    finished = true;
    watchdog.join();

    EXPECT_THAT(fake->queries(), ElementsAre("slow", "third"));
    // "slow" ran to its end as well, so a single change proves that its outdated rows were dropped
    // without being announced.
    EXPECT_EQ(resultsChanges, 1);
    EXPECT_EQ(model->resultsQueryString(), "third");
    EXPECT_THAT(titles(0), ElementsAre("third 0"));
    EXPECT_FALSE(fake->overlapped());
    EXPECT_FALSE(fake->calledOnMainThread());
}

TEST_F(SearchModelTest, RowsThatArriveAfterANewerStringWasSetAreNotShown) {
    auto fake = std::make_shared<FakeDatastore>(
        std::vector<FakeDatastore::Domain>{{"com.example.late", "Late", 1}});
    model->addDatastore(fake);

    model->setQueryString("early");
    // The rows of "early" are on their way to the main thread, which has not taken them yet.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Sleeps instead of running the event loop, because processing events here would deliver the
    // rows of "early" and there would be nothing late to reject.
    while (fake->finishedQueries() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(fake->finishedQueries(), 1);
    // The fake counts a query as finished just before its call returns. The pause gives the worker
    // time to send the rows towards the main thread.
    std::this_thread::sleep_for(20ms);
    model->setQueryString("late");

    ASSERT_TRUE(runEventsUntil([&] { return !model->isSearching(); }));
    // Keeps the loop running after the search has ended, so that a second announcement still on
    // its way would be counted.
    runEventsFor(50ms);
    EXPECT_THAT(fake->queries(), ElementsAre("early", "late"));
    EXPECT_EQ(resultsChanges, 1);
    EXPECT_THAT(titles(0), ElementsAre("late 0"));
}

// ---- Icons

TEST_F(SearchModelTest, IconsOfTheRequestedRowsArriveAndAreKeptWithoutAskingAgain) {
    auto fake = std::make_shared<FakeDatastore>(
        std::vector<FakeDatastore::Domain>{{"com.example.icons", "Icons", 1000}});
    model->addDatastore(fake);
    search("photos");
    ASSERT_EQ(model->section(0)->count(), 1000);
    // Rows alone bring no icons: the data is an empty string until the row has been requested and
    // answered.
    EXPECT_EQ(model->iconDataForResult(0, 10), "");

    // Both ends are included, so 10 to 29 makes 20 rows. Rows 9 and 30 are checked below to show
    // that the neighbours were left alone.
    model->requestIcons(0, 10, 29);
    ASSERT_TRUE(runEventsUntil([&] { return iconRows.size() == 20; }));
    for (int64_t row = 10; row <= 29; ++row) {
        EXPECT_TRUE(iconRows.count({0, row})) << row;
        EXPECT_EQ(model->iconDataForResult(0, row), FakeDatastore::iconFor(identifierAt(0, row)))
            << row;
    }
    EXPECT_EQ(model->iconDataForResult(0, 9), "");
    EXPECT_EQ(model->iconDataForResult(0, 30), "");
    EXPECT_EQ(fake->askedIcons().size(), 20u);

    // Rows already held are not asked for again; a range past the end is cut at the last row.
    model->requestIcons(0, 10, 29);
    // Cut at row 999, this range has five rows. The repeated request adds none, so the total goes
    // from 20 to 25.
    model->requestIcons(0, 995, 5000);
    ASSERT_TRUE(runEventsUntil([&] { return iconRows.count({0, 999}) != 0; }));
    // Row 999 is the last one expected, so the extra time lets any surplus request show up before
    // the calls are counted.
    runEventsFor(20ms);
    std::vector<uint64_t> tail;
    for (int64_t row = 995; row <= 999; ++row) tail.push_back(identifierAt(0, row));
    std::vector<uint64_t> asked = fake->askedIcons();
    ASSERT_EQ(asked.size(), 25u);
    // Skips the 20 earlier requests. What remains must be rows 995 to 999 in row order.
    EXPECT_EQ(std::vector<uint64_t>(asked.begin() + 20, asked.end()), tail);
    EXPECT_EQ(model->iconDataForResult(0, 999), FakeDatastore::iconFor(identifierAt(0, 999)));

    // Sections and rows that do not exist have no icons and ask for none.
    model->requestIcons(4, 0, 10);
    // This range lies wholly before the first row, so cutting it to the existing rows must leave
    // nothing, not row 0.
    model->requestIcons(0, -5, -1);
    runEventsFor(20ms);
    EXPECT_EQ(fake->askedIcons().size(), 25u);
    EXPECT_EQ(model->iconDataForResult(4, 0), "");
    EXPECT_EQ(model->iconDataForResult(0, -1), "");
    // The fake counts a request as stale when the identifier is not among the rows of its latest
    // query.
    EXPECT_EQ(fake->staleIconCalls(), 0);
    EXPECT_FALSE(fake->overlapped());
    EXPECT_FALSE(fake->calledOnMainThread());
}

TEST_F(SearchModelTest, IconsAskedForRowsOfAReplacedQueryAreDropped) {
    auto fake = std::make_shared<FakeDatastore>(
        std::vector<FakeDatastore::Domain>{{"com.example.many", "Many", 1000}});
    // At 2 ms each, 1000 icons take at least two seconds, so most are still outstanding when the
    // next query is set.
    fake->iconDelay = 2ms;
    model->addDatastore(fake);
    search("first");

    model->requestIcons(0, 0, 999);
    // Waits for the first icon, so that the query below interrupts a request already under way.
    ASSERT_TRUE(runEventsUntil([&] { return !iconRows.empty(); }));
    search("second");
    // Icons announced before the new rows were shown are legitimate. Clearing them here leaves
    // only those that arrive afterwards, of which there must be none.
    iconRows.clear();
    runEventsFor(50ms);

    // The new query did not wait behind the old rows' icons, none of which was asked for once
    // the datastore had moved on, and none landed on the new rows.
    EXPECT_LT(fake->askedIcons().size(), 1000u);
    EXPECT_EQ(fake->staleIconCalls(), 0);
    EXPECT_TRUE(iconRows.empty());
    // Asserts instead of expecting, so that a fault stops at the first row rather than printing up
    // to 1000 failures.
    for (int64_t row = 0; row < 1000; ++row) ASSERT_EQ(model->iconDataForResult(0, row), "") << row;
    EXPECT_FALSE(fake->overlapped());
}

TEST_F(SearchModelTest, TheDatastoreIconsAreFoundByTheRowIdentifiers) {
    const std::string media = device.makeDirectory("var/mobile/Media");
    device.makeDirectory("var/mobile/Media/DCIM");
    device.writeFile("var/mobile/Media/notes.txt", "hello");
    const std::string images = "Library/Application Support/Quarvel/images/";
    // Keyed by row title. Each image has its own size and colour, so an icon given to the wrong
    // row can't compare equal.
    const std::map<std::string, std::string> icons = {
        {"< Back", makePNG(4, 4, 0xff0000ff)},
        {"DCIM", makePNG(5, 5, 0x00ff00ff)},
        {"notes.txt", makePNG(6, 6, 0x0000ffff)},
    };
    // The back row takes Back.png, the directory folder.png and the .txt file text.png, so each of
    // the three rows must lead to a different file.
    device.writeFile(images + "Back.png", icons.at("< Back"));
    device.writeFile(images + "folder.png", icons.at("DCIM"));
    device.writeFile(images + "text.png", icons.at("notes.txt"));
    model->addDatastore(quarvelDatastore());
    search(media);
    ASSERT_EQ(model->section(0)->count(), 3);

    model->requestIcons(0, 0, 2);
    ASSERT_TRUE(runEventsUntil([&] { return iconRows.size() == 3; }));
    for (int64_t row = 0; row < 3; ++row) {
        // The directory may list its two entries in either order, so the expected image is looked
        // up by the title found at each row.
        const std::string title = titles(0)[static_cast<size_t>(row)];
        EXPECT_EQ(model->iconDataForResult(0, row), icons.at(title)) << title;
    }
}

}  // namespace
