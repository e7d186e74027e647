/*
 * Runs the applications' search domain against a scratch set of desktop entries, first by itself
 * through launchQuery and then inside a search model on the event loop. The entries, the icons and
 * the environment that points at them are built once and shared by every test, so they must exist
 * before a query looks at them. Each test gets a domain of its own over those entries. A query's
 * rows are compared by their texts, while their identifiers are checked for numbering and then
 * handed back to fetch icons.
 */
#include "platform/springboard/application_domain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/search/query_runner.h"
#include "platform/search/search_host.h"
#include "platform/springboard/search_model.h"
#include "tests/springboard/event_loop.h"
#include "tests/springboard/fake_datastore.h"
#include "tests/support/png.h"
#include "tests/support/temp_tree.h"

using ::testing::ElementsAre;

namespace {

// What a row shows; the identifiers are checked apart.
struct Row {
    std::string title;
    std::string subtitle;
    std::string url;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << "{" << row.title << " | " << row.subtitle << " | " << row.url << "}";
}

// The applications every test sees. GLib reads the XDG folders once per process, so they are
// made once, before the first test, and removed when the program ends.
struct Applications {
    TempTree tree;
    // The three images differ in size and colour, so comparing bytes tells which file an icon was
    // read from.
    std::string themedIcon = makePNG(48, 48, 0x112233ff);
    std::string fileIcon = makePNG(16, 16, 0x445566ff);
    std::string pixmapIcon = makePNG(32, 32, 0x778899ff);

    Applications() {
        // All four variables are replaced, so applications installed on the machine running the
        // tests can't appear in the results.
        setenv("XDG_DATA_HOME", tree.path("home").c_str(), 1);
        setenv("XDG_DATA_DIRS", tree.path("system").c_str(), 1);
        setenv("XDG_CONFIG_HOME", tree.path("config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", tree.path("config-system").c_str(), 1);

        tree.writeFile("system/icons/hicolor/48x48/apps/org.example.texteditor.png", themedIcon);
        tree.writeFile("system/pixmaps/calc.png", pixmapIcon);
        const std::string terminalIcon = tree.writeFile("images/terminal.png", fileIcon);
        // The file exists and ends in .png, but its content is not PNG. An entry that points at it
        // must therefore be refused for its bytes, not for a missing file or a wrong suffix.
        const std::string notPNG = tree.writeFile("images/editeur.png", "GIF89a not a png");

        entry("system", "org.example.TextEditor",
              "Name=Text Editor\nComment=Edit text files\nIcon=org.example.texteditor\n");
        entry("system", "org.example.Terminal",
              "Name=Terminal\nComment=Use the command line\nIcon=" + terminalIcon + "\n");
        // Without a Comment key the row's subtitle is expected to be "Application", as in
        // kEditeur.
        entry("system", "org.example.Editeur", "Name=Éditeur de texte\nIcon=" + notPNG + "\n");
        // The name holds "Text", so a search for "text" would find this entry if NoDisplay were
        // ignored.
        entry("system", "org.example.Hidden", "Name=Hidden Text Tool\nNoDisplay=true\n");
        // The only entry in the home folder. Its icon name has to be found in the system folder's
        // pixmaps, so the lookup crosses from one data folder to the other.
        entry("home", "org.example.Calculator", "Name=Calculator\nComment=Add up\nIcon=calc\n");
    }

    // The keys are appended to the group header as they are, so each must end with a newline. The
    // id plus ".desktop" is also the url its row shows.
    void entry(const std::string& folder, const std::string& id, const std::string& keys) {
        tree.writeFile(folder + "/applications/" + id + ".desktop",
                       "[Desktop Entry]\nType=Application\nExec=true\n" + keys);
    }
};

const Applications& applications() {
    static const Applications made;
    return made;
}

class ApplicationDomainTest : public ::testing::Test {
  protected:
    ApplicationDomainTest() { applications(); }

    // Runs one query as the host does and answers the committed rows.
    SPSearchResultList query(const std::string& text) {
        // ADD_FAILURE does not leave the function, so a failed launch is reported and answered
        // with an empty list.
        auto commits = launchQuery(domain, text);
        if (!commits) {
            ADD_FAILURE() << commits.error();
            return {};
        }
        // Holds for searches without matches too: the domain still commits once, with a section
        // that has no rows.
        EXPECT_EQ(commits->commitCount, 1);
        const CommittedSection* section = commits->section(kApplicationsDomain);
        EXPECT_EQ(commits->sections.size(), 1u) << "the applications commit to their domain only";
        return section ? section->results() : SPSearchResultList{};
    }

    static std::vector<Row> shown(const SPSearchResultList& rows) {
        std::vector<Row> result;
        for (const SPSearchResult& row : rows)
            result.push_back(
                {std::string(row.title()), std::string(row.subtitle()), std::string(row.url())});
        return result;
    }

    // Members are initialized in declaration order, so the first of these calls builds the
    // applications and sets the environment before the domain below is constructed. The
    // constructor's body runs only after that.
    const std::string& themedIcon = applications().themedIcon;
    const std::string& fileIcon = applications().fileIcon;
    const std::string& pixmapIcon = applications().pixmapIcon;
    SBApplicationDomain domain;
};

const Row kTextEditor{"Text Editor", "Edit text files", "org.example.TextEditor.desktop"};
const Row kTerminal{"Terminal", "Use the command line", "org.example.Terminal.desktop"};
const Row kEditeur{"Éditeur de texte", "Application", "org.example.Editeur.desktop"};
const Row kCalculator{"Calculator", "Add up", "org.example.Calculator.desktop"};

TEST_F(ApplicationDomainTest, NamesHoldingTheStringInAnyCaseMatchAndHiddenEntriesDoNot) {
    // "ÉDITEUR" needs case folding beyond ASCII. "e" also fixes the order of the rows: Éditeur
    // comes after Text Editor, not beside the plain E.
    const struct {
        const char* search;
        std::vector<Row> rows;
    } cases[] = {
        {"", {}},
        {"zzz", {}},
        {"text", {kTextEditor, kEditeur}},
        {"TERM", {kTerminal}},
        {"ÉDITEUR", {kEditeur}},
        {"calc", {kCalculator}},
        {"e", {kTerminal, kTextEditor, kEditeur}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        SPSearchResultList rows = query(c.search);
        EXPECT_EQ(shown(rows), c.rows);
        // One domain object serves all the cases, so this also shows that numbering starts again
        // at 1 with each query.
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].identifier, i + 1);
    }
}

TEST_F(ApplicationDomainTest, AnIconIsAPNGFileOfTheEntryOrOfItsNameInTheDataFolders) {
    const struct {
        const char* search;
        const std::string* icon;  // null: none
    } cases[] = {
        {"Text Editor", &themedIcon},
        {"Terminal", &fileIcon},
        {"Calculator", &pixmapIcon},
        {"Éditeur", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        SPSearchResultList rows = query(c.search);
        ASSERT_EQ(rows.size(), 1u);
        // Identifiers are reused by the next query, so the icon is fetched while this query is
        // still the latest.
        auto data = domain.imageDataForResultIdentifierDomainSize(rows[0].identifier,
                                                                  kApplicationsDomain, {60, 60});
        if (c.icon)
            EXPECT_EQ(std::string(data->begin(), data->end()), *c.icon);
        else
            EXPECT_FALSE(data.has_value());
    }
    // The last query left a single row, numbered 1, so 0 and 2 lie just outside the valid
    // identifiers on either side.
    EXPECT_FALSE(domain.imageDataForResultIdentifierDomainSize(0, kApplicationsDomain, {60, 60}));
    EXPECT_FALSE(domain.imageDataForResultIdentifierDomainSize(2, kApplicationsDomain, {60, 60}));
}

TEST_F(ApplicationDomainTest, TheModelShowsTheApplicationsAsASectionOfTheirOwn) {
    testApplication();
    auto model = std::make_shared<SBSearchModel>();
    // Added before the datastore, which is why the applications are expected as section 0.
    model->addBuiltInDomain(std::make_shared<SBApplicationDomain>(), kApplicationsCategory);
    model->addDatastore(std::make_shared<FakeDatastore>(
        std::vector<FakeDatastore::Domain>{{"com.example.other", "Others", 1}}));
    int changes = 0;
    model->onResultsChanged([&] { ++changes; });

    model->setQueryString("term");
    ASSERT_TRUE(runEventsUntil([&] { return changes == 1; }));
    ASSERT_EQ(model->numberOfSections(), 2);
    auto applications = model->section(0);
    EXPECT_EQ(applications->displayIdentifier(), "com.apple.Applications");
    EXPECT_EQ(applications->category(), "Applications");
    EXPECT_EQ(shown(applications->results()), std::vector<Row>{kTerminal});
    EXPECT_EQ(model->section(1)->displayIdentifier(), "com.example.other");

    model->requestIcons(0, 0, 0);
    // No icon callback is installed here, so the wait polls the model until the bytes have
    // arrived.
    ASSERT_TRUE(runEventsUntil([&] { return !model->iconDataForResult(0, 0).empty(); }));
    EXPECT_EQ(model->iconDataForResult(0, 0), fileIcon);

    // No application matches an empty string; the other domain still answers.
    model->setQueryString("");
    ASSERT_TRUE(runEventsUntil([&] { return changes == 2; }));
    ASSERT_EQ(model->numberOfSections(), 1);
    EXPECT_EQ(model->section(0)->displayIdentifier(), "com.example.other");
    // The fake builds its title as the search string, a space and the row number. An empty string
    // thus gives " 0", and "fake: 0" as the url.
    EXPECT_THAT(shown(model->section(0)->results()), ElementsAre(Row{" 0", "", "fake: 0"}));
}

}  // namespace
