// A result row keeps its four texts in one block; each setter must leave the others as they were.

#include <gtest/gtest.h>

#include <string>

#include "platform/search/search_result.h"

namespace {

// Owned copies of a row's texts. The summary stays optional so that no summary and an empty one
// compare as different.
struct Texts {
    std::string title, subtitle, url;
    std::optional<std::string> summary;
};

// Copies the texts out, so the result does not change when the row is set again.
Texts textsOf(const SPSearchResult& row) {
    auto summary = row.summary();
    return {std::string(row.title()), std::string(row.subtitle()), std::string(row.url()),
            summary ? std::optional<std::string>(*summary) : std::nullopt};
}

void expectTexts(const SPSearchResult& row, const Texts& want, const std::string& step) {
    const Texts got = textsOf(row);
    EXPECT_EQ(got.title, want.title) << step;
    EXPECT_EQ(got.subtitle, want.subtitle) << step;
    EXPECT_EQ(got.url, want.url) << step;
    EXPECT_EQ(got.summary, want.summary) << step;
}

}  // namespace

TEST(SearchResult, ANewRowHasEmptyTextsAndNoSummary) {
    expectTexts(SPSearchResult(), {"", "", "", std::nullopt}, "new row");
}

// The steps build on one another: a single row goes through them in order, and all four texts are
// compared after each, so a setter that disturbs a neighbour fails at its own step.
TEST(SearchResult, EachSetterChangesOneTextAndKeepsTheOthers) {
    SPSearchResult row;
    Texts want;
    // Each step assigns the expected text and passes that same string to the setter, so the two
    // cannot drift apart.
    const struct {
        const char* step;
        void (*set)(SPSearchResult&, Texts&);
    } steps[] = {
        {"title", [](SPSearchResult& r, Texts& w) { r.setTitle(w.title = "notes.txt"); }},
        {"url", [](SPSearchResult& r, Texts& w) { r.setUrl(w.url = "/var/mobile/notes.txt"); }},
        {"summary", [](SPSearchResult& r, Texts& w) { r.setSummary(*(w.summary = "a\nb")); }},
        {"subtitle",
         [](SPSearchResult& r, Texts& w) { r.setSubtitle(w.subtitle = "12 bytes - Regular"); }},
        {"longer title",
         [](SPSearchResult& r, Texts& w) { r.setTitle(w.title = std::string(300, 't')); }},
        {"empty url", [](SPSearchResult& r, Texts& w) { r.setUrl(w.url = ""); }},
        {"empty summary", [](SPSearchResult& r, Texts& w) { r.setSummary(*(w.summary = "")); }},
        {"all at once",
         [](SPSearchResult& r, Texts& w) {
             // The step before left an empty summary, so expecting none here shows that setTexts
             // without a summary removes it.
             w = {"< Back", "Go back to /var", "/var", std::nullopt};
             r.setTexts(w.title, w.subtitle, w.url);
         }},
    };
    for (const auto& step : steps) {
        step.set(row, want);
        expectTexts(row, want, step.step);
    }
}

TEST(SearchResult, AnEmptySummaryIsSetAndDiffersFromNone) {
    SPSearchResult row;
    row.setTexts("t", "s", "u", "");
    ASSERT_TRUE(row.summary().has_value());
    EXPECT_EQ(*row.summary(), "");
    row.setTexts("t", "s", "u");
    EXPECT_FALSE(row.summary().has_value());
}

TEST(SearchResult, ATextCanBeSetFromAViewOfTheRowsOwnTexts) {
    SPSearchResult row;
    row.setTexts("Mail", "com.apple.mobilemail", "/Applications/Mail.app", "three\nlines\nhere");
    // The argument points into the row's own block, so a setter has to finish reading it before it
    // overwrites or frees that block.
    row.setSubtitle(row.title());
    // "/Applications/" is 14 characters long, which leaves "Mail.app"; in the summary, "three" and
    // its line break are 6.
    row.setTitle(row.url().substr(14));
    row.setSummary(row.summary()->substr(6));
    expectTexts(row, {"Mail.app", "Mail", "/Applications/Mail.app", "lines\nhere"}, "own views");
}

TEST(SearchResult, CopiesAndMovesCarryEveryText) {
    SPSearchResult row;
    row.setTexts("title", "subtitle", "/some/url", "summary");
    row.identifier = 42;
    // The copy is made first, as the row is not to be read once it has been moved from.
    SPSearchResult copy = row;
    SPSearchResult moved = std::move(row);
    for (const SPSearchResult* r : {&copy, &moved}) {
        expectTexts(*r, {"title", "subtitle", "/some/url", "summary"}, "copy or move");
        EXPECT_EQ(r->identifier, 42u);
    }
}
