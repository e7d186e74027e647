#include "platform/search/query_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/search/search_host.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// One commit a datastore makes: its domain and the titles of its rows.
struct Commit {
    int64_t domain;
    std::vector<std::string> titles;
};

// A datastore that makes the commits it is given, each from a new list, as a datastore must. It
// notes the texts it was asked for.
class ScriptedDatastore : public TLSearchDatastore {
  public:
    explicit ScriptedDatastore(std::vector<Commit> script) : script_(std::move(script)) {}

    std::vector<int64_t> searchDomains() override { return {}; }
    std::string displayIdentifierForDomain(int64_t) override { return {}; }

    void performQueryWithResultsPipe(const SDSearchQuery& query,
                                     const SDSearchQuery& resultsPipe) override {
        asked.push_back(query.searchString());
        samePipe = &query == &resultsPipe;
        lists.clear();
        for (const Commit& commit : script_) {
            auto rows = std::make_shared<SPSearchResultList>();
            for (const std::string& title : commit.titles) {
                SPSearchResult row;
                row.setTitle(query.searchString() + title);
                rows->push_back(std::move(row));
            }
            lists.push_back(rows);
            TLCommitResults(rows, commit.domain, resultsPipe);
        }
    }

    std::optional<ImageData> imageDataForResultIdentifierDomainSize(uint64_t, uint32_t,
                                                                    CGSize) override {
        return std::nullopt;
    }

    std::vector<std::string> asked;
    bool samePipe = false;
    // What each commit of the last query handed over.
    std::vector<std::shared_ptr<const SPSearchResultList>> lists;

  private:
    std::vector<Commit> script_;
};

// A datastore whose query fails by throwing.
template <class Thrown>
class ThrowingDatastore : public ScriptedDatastore {
  public:
    explicit ThrowingDatastore(Thrown thrown) : ScriptedDatastore({{1, {"a"}}}), thrown_(thrown) {}
    void performQueryWithResultsPipe(const SDSearchQuery& query,
                                     const SDSearchQuery& pipe) override {
        // The rows are committed before the throw, so the failure comes when the host already
        // holds a section, and the query must still fail as a whole.
        ScriptedDatastore::performQueryWithResultsPipe(query, pipe);
        if (throwing) throw thrown_;
    }
    // Open to the tests, so that one object can fail first and answer normally afterwards.
    bool throwing = true;

  private:
    Thrown thrown_;
};

// Copies each title into a string of its own, so the answer can be compared after the rows are
// gone.
std::vector<std::string> titles(const SPSearchResultList& rows) {
    std::vector<std::string> result;
    for (const SPSearchResult& row : rows) result.emplace_back(row.title());
    return result;
}

// What the sections hold: each one's domain and row titles.
std::vector<Commit> sections(const QueryCommits& commits) {
    std::vector<Commit> result;
    for (const CommittedSection& section : commits.sections)
        result.push_back({section.domain(), titles(section.results())});
    return result;
}

// Stands in the namespace of Commit because comparing two vectors of Commit finds it by
// argument-dependent lookup.
bool operator==(const Commit& a, const Commit& b) {
    return a.domain == b.domain && a.titles == b.titles;
}

void PrintTo(const Commit& commit, std::ostream* out) {
    *out << commit.domain << ":" << testing::PrintToString(commit.titles);
}

TEST(QueryRunner, EachDomainIsOneSectionInTheOrderOfItsFirstCommitWithItsLastRows) {
    const struct {
        const char* name;
        std::vector<Commit> script;
        std::vector<Commit> sections;
    } cases[] = {
        {"no commit", {}, {}},
        {"one commit", {{7, {"a", "b"}}}, {{7, {"q a", "q b"}}}},
        {"an empty list", {{7, {}}}, {{7, {}}}},
        {"two domains", {{7, {"a"}}, {3, {"b"}}}, {{7, {"q a"}}, {3, {"q b"}}}},
        {"a domain again", {{7, {"a"}}, {7, {"b", "c"}}}, {{7, {"q b", "q c"}}}},
        {"a domain again after another",
         {{7, {"a"}}, {3, {"b"}}, {7, {}}},
         {{7, {}}, {3, {"q b"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDatastore datastore(c.script);
        auto commits = launchQuery(datastore, "q ");
        ASSERT_TRUE(commits.has_value()) << commits.error();
        EXPECT_EQ(sections(*commits), c.sections);
        EXPECT_EQ(commits->commitCount, static_cast<int>(c.script.size()));
        for (const Commit& section : c.sections) {
            ASSERT_NE(commits->section(section.domain), nullptr) << section.domain;
            EXPECT_EQ(commits->section(section.domain)->domain(), section.domain);
        }
        EXPECT_EQ(commits->section(99), nullptr);
    }
}

TEST(QueryRunner, TheTextReachesTheDatastoreUnchangedInOneQueryThatIsAlsoThePipe) {
    ScriptedDatastore datastore({{1, {"x"}}});
    const std::vector<std::string> texts = {"", " /tmp ", "~/notes", "a\nb", "bad \xff utf8"};
    for (const std::string& text : texts) {
        auto commits = launchQuery(datastore, text);
        ASSERT_TRUE(commits.has_value());
        EXPECT_THAT(titles(commits->sections.at(0).results()), ElementsAre(text + "x"));
        EXPECT_TRUE(datastore.samePipe);
    }
    EXPECT_EQ(datastore.asked, texts);
}

TEST(QueryRunner, ADatastoreThatThrowsFailsItsQueryOnlyAndSaysWhy) {
    ThrowingDatastore<std::runtime_error> failing(std::runtime_error("the disk went away"));
    auto commits = launchQuery(failing, "/");
    ASSERT_FALSE(commits.has_value());
    EXPECT_THAT(commits.error(), HasSubstr("the disk went away"));

    ThrowingDatastore<int> odd(42);
    commits = launchQuery(odd, "/");
    ASSERT_FALSE(commits.has_value());
    EXPECT_FALSE(commits.error().empty());

    odd.throwing = false;
    commits = launchQuery(odd, "/");
    ASSERT_TRUE(commits.has_value());
    EXPECT_EQ(sections(*commits), (std::vector<Commit>{{1, {"/a"}}}));
}

TEST(QueryRunner, CommittedRowsAreTheDatastoresListAndOutliveItsNextQueries) {
    ScriptedDatastore datastore({{1, {"a"}}});
    auto first = launchQuery(datastore, "first ");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(&first->sections.at(0).results(), datastore.lists.at(0).get()) << "not a copy";
    launchQuery(datastore, "second ");
    launchQuery(datastore, "third ");
    EXPECT_THAT(titles(first->sections.at(0).results()), ElementsAre("first a"));

    // Taken, the rows are the caller's to keep; the section is left empty.
    SPCommittedResults taken = first->sections.at(0).takeResults();
    ASSERT_NE(taken, nullptr);
    EXPECT_THAT(titles(*taken), ElementsAre("first a"));
    EXPECT_TRUE(first->sections.at(0).results().empty());
}

}  // namespace
