// The search screen with real widgets: typing into the field, the rows the table reads from
// the controller by selector, icons, SpringBoard's own tap handling, and the members an
// extension relies on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QStringList>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/uikit/table_cell_painter.h"
#include "tests/springboard-ui/search_screen_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

// ---- Typing

struct TypingCase {
    // Becomes part of the test's name, so it must be unique in the suite and made of letters and
    // digits.
    const char* name;
    // A function rather than a string, because the parameters are built before the test runs and
    // the shelf's path is not known then.
    std::string (*query)();
    std::vector<std::string> headers;
    // Per section: the first row, then the others in any order. "$SHELF" stands for the
    // scratch shelf folder's path, known once the test runs.
    std::vector<std::vector<std::string>> rows;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as raw bytes.
void PrintTo(const TypingCase& c, std::ostream* out) { *out << c.name; }

std::string shelfPath() { return SearchScreenTest::applications().shelf; }
std::string calculatorPart() { return "calc"; }
std::string nothingMatches() { return "no such thing anywhere"; }

// Replaces the first "$SHELF" (six characters) and returns a title without the placeholder
// unchanged.
std::string expanded(std::string title) {
    if (auto at = title.find("$SHELF"); at != std::string::npos) title.replace(at, 6, shelfPath());
    return title;
}

class TypingTest : public SearchScreenTest, public testing::WithParamInterface<TypingCase> {};

TEST_P(TypingTest, TypedTextShowsEachAnsweringDomainInASectionOfItsOwn) {
    // A copy, since the placeholders are replaced in place and the parameter itself is const.
    TypingCase c = GetParam();
    for (auto& section : c.rows)
        for (auto& title : section) title = expanded(title);
    const std::string query = c.query();
    showScreen();
    type(query);
    ASSERT_TRUE(waitForResults(query));
    settle();
    // The string reaches the model as typed.
    EXPECT_EQ(model->queryString(), query);
    EXPECT_EQ(field()->text().toStdString(), query);

    // The data source, asked by selector as the table asks it.
    EXPECT_EQ(headerTitles(), c.headers);
    // Has to stop the test on a mismatch, because the loop below uses the same index for the
    // expected rows and the shown ones.
    ASSERT_EQ(numberOfSections(), int64_t(c.rows.size()));
    for (size_t s = 0; s < c.rows.size(); ++s) {
        SCOPED_TRACE("section " + std::to_string(s));
        std::vector<std::string> titles = rowTitles(int64_t(s));
        // Each expected section has at least one row, so once the counts agree `front()` and
        // `begin() + 1` are valid on both sides.
        ASSERT_EQ(titles.size(), c.rows[s].size());
        EXPECT_EQ(titles.front(), c.rows[s].front());
        EXPECT_THAT(std::vector<std::string>(titles.begin() + 1, titles.end()),
                    testing::UnorderedElementsAreArray(c.rows[s].begin() + 1, c.rows[s].end()));
    }

    // The table shows the same rows: its sections, and the cells it holds for rows on screen.
    auto tableView = controller->tableView();
    // Asks the table itself, which could still hold older counts even when the data source answers
    // correctly.
    ASSERT_EQ(tableView->numberOfSections(), int64_t(c.rows.size()));
    for (size_t s = 0; s < c.rows.size(); ++s) {
        ASSERT_EQ(tableView->numberOfRowsInSection(int64_t(s)), int64_t(c.rows[s].size()));
        auto cell = tableView->cellForRowAtIndexPath(std::make_shared<NSIndexPath>(s, 0));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->textLabel()->text(), c.rows[s].front());
    }
}

// The shelf's path is answered twice: as a folder with its entries, and as part of the name of an
// application called after it. The last case has no headers and no rows, so its loops do not run
// and the check is that both section counts are 0.
INSTANTIATE_TEST_SUITE_P(
    Strings, TypingTest,
    testing::Values(
        TypingCase{"AFolderWhosePathIsAlsoInAnApplicationName",
                   shelfPath,
                   {"Filesystem", "Applications"},
                   {{"< Back", "boxes", "inventory.txt"}, {"$SHELF Browser"}}},
        TypingCase{"PartOfAnApplicationName", calculatorPart, {"Applications"}, {{"Calculator"}}},
        TypingCase{"AStringNoDomainAnswers", nothingMatches, {}, {}}),
    [](const testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

// ---- Rows

TEST_F(SearchScreenTest, ARowShowsItsSubtitleAndSummaryLinesAndIsTallEnoughForThem) {
    showScreen();
    type(shelfPath());
    ASSERT_TRUE(waitForResults(shelfPath()));
    auto section = model->section(0);
    ASSERT_NE(section, nullptr);
    ASSERT_EQ(section->displayIdentifier(), "com.orvandel.quarvel");

    // The file is looked up by title because its place among the folder's entries is not fixed. If
    // it is absent, -1 remains and the assertion after the loop stops the test before the value is
    // used as an index.
    int64_t fileRow = -1;
    for (int64_t row = 0; row < section->count(); ++row)
        if (section->results()[size_t(row)].title() == "inventory.txt") fileRow = row;
    ASSERT_GE(fileRow, 0);
    const SPSearchResult& file = section->results()[size_t(fileRow)];
    // A file with one summary line or none would make the height comparison below nearly
    // meaningless.
    ASSERT_GT(file.numberOfSummaryLines.value_or(0), 1) << "the datastore gives files summaries";

    auto cell = cellFromDataSource(0, fileRow);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->text(), "inventory.txt");
    EXPECT_EQ(cell->detailTextLabel()->text(), file.subtitle());
    EXPECT_THAT(cell->detailTextLabel()->text(), HasSubstr("Regular File"));
    // A missing summary and an empty one look the same in the cell, hence the `value_or`.
    EXPECT_EQ(cell->summaryText(), file.summary().value_or(""));
    EXPECT_EQ(cell->summaryLines(), file.numberOfSummaryLines.value_or(0));
    EXPECT_EQ(cell->accessoryType(), UITableViewCellAccessoryNone);

    // The back row has no summary; the file row is taller by at least its summary lines.
    auto height = [&](int64_t row) {
        return msgSend<double>(controller, selector<"tableView:heightForRowAtIndexPath:">(),
                               table(), id(std::make_shared<NSIndexPath>(0, row)));
    };
    QFont summaryFont("DejaVu Sans");
    summaryFont.setPixelSize(12);
    // `height()` is ascent plus descent without the leading between lines, so the product below is
    // a lower bound.
    const double summaryLine = QFontMetrics(summaryFont).height();
    EXPECT_GE(height(0), 44);
    // Taking away the back row's height leaves the extra room. With three summary lines of 14
    // pixels, for instance, the file's row must be at least 42 taller.
    EXPECT_GE(height(fileRow) - height(0), double(cell->summaryLines()) * summaryLine);
    // The table lays the rows out at those heights.
    EXPECT_EQ(controller->tableView()
                  ->rectForRowAtIndexPath(std::make_shared<NSIndexPath>(0, fileRow))
                  .size.height,
              height(fileRow));
}

// What the screen shows, on which device, in a window of which width (0: the screen's).
struct Shown {
    const char* name;
    std::string (*query)();
    int64_t idiom;
    int width = 0;
};

void PrintTo(const Shown& shown, std::ostream* out) { *out << shown.name; }

std::string mediaFolder() { return SearchScreenTest::demoMedia(); }
std::string longTextFile() { return SearchScreenTest::demoMedia() + "/install.log"; }

class RowHeightTest : public SearchScreenTest, public testing::WithParamInterface<Shown> {};

TEST_P(RowHeightTest, EveryRowIsTallEnoughForTheLinesTheTableDrawsInIt) {
    const Shown& shown = GetParam();
    const std::string query = shown.query();
    showScreen(shown.idiom);
    // The window is narrowed before anything is typed, so the rows are first measured at the final
    // width.
    if (shown.width > 0) window->widget()->resize(shown.width, window->widget()->height());
    type(query);
    ASSERT_TRUE(waitForResults(query));
    // The icons narrow the room for the text.
    ASSERT_TRUE(waitForIcons());
    settle();
    auto tableView = controller->tableView();
    if (shown.width > 0) {
        // Confirms that the table followed the window; otherwise the narrow case would measure the
        // ordinary width.
        ASSERT_EQ(tableView->widget()->width(), shown.width);
    }
    // Without rows the loops below would pass without checking anything.
    ASSERT_GT(tableView->numberOfSections(), 0);
    for (int64_t s = 0; s < tableView->numberOfSections(); ++s) {
        for (int64_t r = 0; r < tableView->numberOfRowsInSection(s); ++r) {
            auto path = std::make_shared<NSIndexPath>(s, r);
            auto cell = tableView->cellForRowAtIndexPath(path);
            ASSERT_NE(cell, nullptr);
            SCOPED_TRACE(cell->textLabel()->text());
            const double asked = msgSend<double>(
                controller, selector<"tableView:heightForRowAtIndexPath:">(), table(), id(path));
            const CGRect rect = tableView->rectForRowAtIndexPath(path);
            // Compared exactly: the table has to use the controller's height as it is, with no
            // rounding or margin of its own.
            ASSERT_EQ(rect.size.height, asked);

            // The lines the table draws in that row, as it draws them.
            const QRectF row(0, 0, rect.size.width, rect.size.height);
            // The row is placed at the origin, so the line rectangles can be compared directly
            // with its top and bottom.
            const uikit::CellLayout layout = uikit::TableCellPainter::layOut(*cell, row);
            // An empty layout would slip through the loop over the lines unnoticed.
            ASSERT_FALSE(layout.lines.empty());
            for (const uikit::CellTextLine& line : layout.lines) {
                EXPECT_GE(line.rect.top(), row.top()) << line.text.toStdString();
                // `QRectF::bottom()` is the exact lower edge, so a line that ends right on the
                // row's edge still fits.
                EXPECT_LE(line.rect.bottom(), row.bottom()) << line.text.toStdString();
            }
            // A summary of no more paragraphs than its lines shows the start of each (its
            // label: "Last Modified", "File Posix Permissions"), however narrow the row.
            const QStringList paragraphs = QString::fromStdString(cell->summaryText()).split('\n');
            // With four paragraphs and three lines some label must be missing, so the row is
            // skipped; with four and four each label has to appear. An empty summary has no label
            // to look for.
            if (cell->summaryText().empty() || paragraphs.size() > cell->summaryLines()) continue;
            QStringList drawn;
            for (const uikit::CellTextLine& line : layout.lines) drawn << line.text;
            for (const QString& paragraph : paragraphs) {
                // Only the first word is taken, "Last" of "Last Modified", so the label is still
                // found when a narrow row breaks the line after it.
                const QString label = paragraph.section(' ', 0, 0);
                EXPECT_TRUE(
                    std::any_of(drawn.begin(), drawn.end(),
                                [&](const QString& line) { return line.startsWith(label); }))
                    << "no line starts with " << paragraph.toStdString();
            }
        }
    }
}

// Only the last case gives a width. The others keep 0, which skips both the resize and the width
// check.
INSTANTIATE_TEST_SUITE_P(
    Screens, RowHeightTest,
    testing::Values(Shown{"TheDemoMediaFolderOnAPhone", mediaFolder, UIUserInterfaceIdiomPhone},
                    Shown{"ALongTextFileOnAPhone", longTextFile, UIUserInterfaceIdiomPhone},
                    Shown{"ALongTextFileOnAPad", longTextFile, UIUserInterfaceIdiomPad},
                    Shown{"AFolderAndAnApplication", shelfPath, UIUserInterfaceIdiomPhone},
                    Shown{"TheDemoMediaFolderInANarrowWindow", mediaFolder,
                          UIUserInterfaceIdiomPhone, 240}),
    [](const testing::TestParamInfo<Shown>& info) { return std::string(info.param.name); });

TEST_F(SearchScreenTest, TheRowsOnScreenGetTheirIconsAlsoAfterScrolling) {
    showScreen();
    type(demoMedia());
    ASSERT_TRUE(waitForResults(demoMedia()));
    ASSERT_EQ(headerTitles(), std::vector<std::string>{"Filesystem"});
    const int64_t rows = numberOfRows(0);
    // The last row must start out off screen, or the check that its icon has not been fetched yet
    // could not hold.
    ASSERT_GT(rows, 20) << "the demo Media folder is longer than a screen";

    auto tableView = controller->tableView();
    // An ASSERT inside the lambda leaves only the lambda, so after a failure in the first call the
    // test still goes on to scroll.
    auto expectIconsOnScreen = [&] {
        ASSERT_TRUE(waitForIcons());
        // Paths and cells are read after the icons have arrived and are matched by index:
        // `cells[i]` is taken to show the row of `paths[i]`.
        const auto paths = tableView->indexPathsForVisibleRows();
        const auto cells = tableView->visibleCells();
        ASSERT_FALSE(cells.empty());
        ASSERT_LT(paths.back()->row(), rows);
        for (size_t i = 0; i < cells.size(); ++i) {
            SCOPED_TRACE(cells[i]->textLabel()->text());
            auto image = cells[i]->imageView()->image();
            ASSERT_NE(image, nullptr);
            // The picture the datastore gave for that row.
            EXPECT_EQ(image->encodedBytes(), model->iconDataForResult(0, paths[i]->row()));
            EXPECT_EQ(image->size().width, 64);
        }
    };
    expectIconsOnScreen();
    EXPECT_EQ(model->iconDataForResult(0, rows - 1), "") << "not asked before it is on screen";

    // The lambda reads the visible paths and cells afresh, so the second call checks the rows that
    // came into view.
    tableView->scrollToRowAtIndexPath(std::make_shared<NSIndexPath>(0, rows - 1));
    expectIconsOnScreen();
    EXPECT_EQ(tableView->indexPathsForVisibleRows().back()->row(), rows - 1);
}

// ---- SpringBoard's own tap handling

class ApplicationRowTest : public SearchScreenTest {
  protected:
    // The screen showing the calculator's row alone, not launched yet.
    void showCalculatorRow() {
        // A file left by an earlier launch would make the later wait succeed at once, with nothing
        // started.
        std::filesystem::remove(applications().calculatorLaunched);
        showScreen();
        type(calculatorPart());
        ASSERT_TRUE(waitForResults(calculatorPart()));
        ASSERT_EQ(headerTitles(), std::vector<std::string>{"Applications"});
    }

    void expectLaunchedAndDismissed() {
        // The command runs outside this process, so its file is polled for up to ten seconds while
        // Qt keeps handling events.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return std::filesystem::exists(applications().calculatorLaunched); }, 10000))
            << "the application's command did not run";
        EXPECT_EQ(field()->text(), "");
        EXPECT_EQ(model->queryString(), "");
        // The field and the query string are empty at once, but the rows go only when the results
        // for the empty string are in. The section count is therefore read after this wait.
        ASSERT_TRUE(waitForResults(""));
        EXPECT_EQ(numberOfSections(), 0);
    }
};

TEST_F(ApplicationRowTest, ClickingAnApplicationLaunchesItAndDismissesTheScreen) {
    showCalculatorRow();
    clickRow(0, 0);
    expectLaunchedAndDismissed();
}

TEST_F(ApplicationRowTest, ReturnOnAnApplicationRowLaunchesItAsAClickDoes) {
    showCalculatorRow();
    // The Down key is meant to go from the field into the rows, so the field has to hold the focus
    // first.
    ASSERT_EQ(QApplication::focusWidget(), field());
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    expectLaunchedAndDismissed();
}

// Records what it is asked to start and starts nothing.
class LaunchRecorder : public services::DesktopWorkspace {
  public:
    // Answers true so that the caller carries on as after a successful launch, although no process
    // starts.
    bool launchApplication(const std::string& bundleIdentifier) override {
        launched.push_back(bundleIdentifier);
        return true;
    }
    std::vector<std::string> launched;
};

TEST_F(SearchScreenTest, TabGoesFromTheFieldToTheRowsToCancelAndEscapeCancels) {
    showScreen();
    type(demoMedia());
    ASSERT_TRUE(waitForResults(demoMedia()));
    QWidget* rows = controller->tableView()->widget();
    QWidget* cancel = controller->searchHeader()->cancelButton();

    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), rows);
    auto selected = controller->tableView()->indexPathForSelectedRow();
    ASSERT_NE(selected, nullptr) << "the focus shows on the first row";
    EXPECT_TRUE(selected->isEqual(NSIndexPath(0, 0)));
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), cancel);
    // Qt reports Shift+Tab as a key of its own, `Key_Backtab`, with the Shift modifier still set.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), rows);

    // Escape from the rows, and from the field, does what Cancel does.
    for (QWidget* from : {rows, static_cast<QWidget*>(field())}) {
        // The first round finds the text typed above still in the field, so it is cleared before
        // typing again.
        field()->clear();
        type(demoMedia());
        ASSERT_TRUE(waitForResults(demoMedia()));
        // Sets the starting point of this round by hand, after the results are in, so that Escape
        // is pressed once from the rows and once from the field.
        from->setFocus(Qt::OtherFocusReason);
        press(Qt::Key_Escape);
        EXPECT_EQ(field()->text(), "");
        EXPECT_EQ(model->queryString(), "");
    }
}

// A key that closes the screen, and where the focus is when it is pressed.
enum class From { Field, Rows, Cancel };

struct CloseKey {
    const char* name;
    From from;
    Qt::Key key;
    // `Key_Enter` is the keypad's key and carries `KeypadModifier`; the main keyboard's key is
    // `Key_Return`. Both are listed for Cancel.
    Qt::KeyboardModifiers modifiers;
};

void PrintTo(const CloseKey& c, std::ostream* out) { *out << c.name; }

class CloseKeyTest : public SearchScreenTest, public testing::WithParamInterface<CloseKey> {};

TEST_P(CloseKeyTest, TheKeyClosesTheScreenAndWhatIsTypedNextGoesIntoTheField) {
    const CloseKey& c = GetParam();
    showScreen();
    type(demoMedia());
    ASSERT_TRUE(waitForResults(demoMedia()));
    // The cast gives the branches of the conditional a common type. `From::Cancel` is the case
    // left over at the end.
    QWidget* from = c.from == From::Field  ? static_cast<QWidget*>(field())
                    : c.from == From::Rows ? controller->tableView()->widget()
                                           : controller->searchHeader()->cancelButton();
    from->setFocus(Qt::TabFocusReason);
    // If the focus had not moved, the key would be tried on another widget than the case names.
    ASSERT_EQ(QApplication::focusWidget(), from);

    press(c.key, c.modifiers);
    EXPECT_EQ(field()->text(), "");
    EXPECT_EQ(model->queryString(), "");
    ASSERT_EQ(QApplication::focusWidget(), field());

    // Typed into whichever widget has the focus, not into `field()` by name, so the text arrives
    // only if closing really gave the focus back.
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(shelfPath()));
    EXPECT_EQ(field()->text().toStdString(), shelfPath());
    EXPECT_TRUE(waitForResults(shelfPath()));
}

// For the field and the rows only Escape is listed. Return on an application's row launches it,
// which the application row tests cover.
INSTANTIATE_TEST_SUITE_P(
    Keys, CloseKeyTest,
    testing::Values(CloseKey{"EscapeInTheField", From::Field, Qt::Key_Escape, Qt::NoModifier},
                    CloseKey{"EscapeInTheRows", From::Rows, Qt::Key_Escape, Qt::NoModifier},
                    CloseKey{"EscapeOnCancel", From::Cancel, Qt::Key_Escape, Qt::NoModifier},
                    CloseKey{"ReturnOnCancel", From::Cancel, Qt::Key_Return, Qt::NoModifier},
                    CloseKey{"EnterOnCancel", From::Cancel, Qt::Key_Enter, Qt::KeypadModifier},
                    CloseKey{"SpaceOnCancel", From::Cancel, Qt::Key_Space, Qt::NoModifier}),
    [](const testing::TestParamInfo<CloseKey>& info) { return std::string(info.param.name); });

TEST_F(SearchScreenTest, CtrlAInTheRowsSelectsAllOfTheFieldsTextForWhatIsTypedNext) {
    showScreen();
    type(demoMedia());
    ASSERT_TRUE(waitForResults(demoMedia()));
    press(Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), controller->tableView()->widget());

    press(Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), field());
    // The whole text must be selected, because the next key replaces the selection. With only the
    // cursor moved, the shelf's path would be added to the old text.
    EXPECT_EQ(field()->selectedText().toStdString(), demoMedia());

    QTest::keyClicks(field(), QString::fromStdString(shelfPath()));
    EXPECT_EQ(field()->text().toStdString(), shelfPath());
}

TEST_F(SearchScreenTest, AnApplicationIsStartedThroughTheWorkspaceByItsBundleIdentifier) {
    auto recorder = std::make_shared<LaunchRecorder>();
    // The former workspace is kept and put back at the end, so that later tests in this process
    // can start real programs again.
    auto desktop = foundation::setDefaultWorkspace(recorder);
    showScreen();
    type(calculatorPart());
    ASSERT_TRUE(waitForResults(calculatorPart()));

    clickRow(0, 0);
    // `ElementsAre` matches the complete list, so a second launch from the same click would fail
    // here too.
    EXPECT_THAT(recorder->launched, ElementsAre("org.example.Calculator"));
    EXPECT_TRUE(waitForResults("")) << "the screen is dismissed";
    foundation::setDefaultWorkspace(desktop);
}

TEST_F(SearchScreenTest, ClickingAFilesystemRowLeavesNothingSelected) {
    showScreen();
    type(shelfPath());
    ASSERT_TRUE(waitForResults(shelfPath()));
    // Row 0 is the "< Back" row; row 1 is the first entry of the folder itself.
    clickRow(0, 1);
    settle();
    EXPECT_EQ(controller->tableView()->indexPathForSelectedRow(), nullptr);
    // The screen stays as it was.
    EXPECT_EQ(field()->text().toStdString(), shelfPath());
    EXPECT_EQ(model->queryString(), shelfPath());
}

// ---- What an extension relies on

TEST_F(SearchScreenTest, TheSearchHeaderIvarGivesTheFieldAndSetTextChangesWhatItShows) {
    showScreen();
    // Looked up by name at run time, so renaming this member breaks extensions although the
    // program still compiles.
    id header = object_getIvar(controller, "_searchHeader");
    ASSERT_NE(header, nullptr) << objc_lastError();
    EXPECT_STREQ(class_getName(object_getClass(header)), "SBSearchHeader");

    // Two things can go wrong and are checked apart: the message may not be sendable, which leaves
    // an error text, or it may answer a null object.
    auto searchField = msgSendChecked<id>(header, selector<"searchField">());
    ASSERT_TRUE(searchField.has_value()) << searchField.error();
    ASSERT_NE(*searchField, nullptr);
    auto sent =
        msgSendChecked<void, std::string>(*searchField, selector<"setText:">(), shelfPath());
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(field()->text().toStdString(), shelfPath());
    // Only the text changes: searching is the model's query string, set apart.
    EXPECT_EQ(model->queryString(), "");
}

TEST_F(SearchScreenTest, SetQueryStringSentToTheSharedModelRefreshesTheRows) {
    showScreen();
    type(calculatorPart());
    ASSERT_TRUE(waitForResults(calculatorPart()));
    ASSERT_EQ(headerTitles(), std::vector<std::string>{"Applications"});

    // The class is found by its name and then asked for the shared object, the way code without
    // the class's header has to do it.
    id shared = msgSend<id>(objc_getClassObject(objc_getClass("SBSearchModel")),
                            selector<"sharedInstance">());
    // The screen has to use this very object; a second model would accept the string and leave the
    // rows unchanged.
    ASSERT_EQ(shared, model);
    auto sent =
        msgSendChecked<void, std::string>(shared, selector<"setQueryString:">(), shelfPath());
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_TRUE(waitForResults(shelfPath()));
    settle();

    auto tableView = controller->tableView();
    ASSERT_EQ(tableView->numberOfSections(), 2);
    EXPECT_EQ(tableView->numberOfRowsInSection(0), 3);
    std::vector<std::string> shown;
    for (const auto& cell : tableView->visibleCells()) shown.push_back(cell->textLabel()->text());
    // The visible cells of both sections come in one list, three from the folder and one
    // application. The two middle ones are the folder's entries, whose order is left open.
    EXPECT_THAT(shown, ElementsAre("< Back", testing::_, testing::_, shelfPath() + " Browser"));
}

TEST_F(SearchScreenTest, DeselectTableViewCellClearsTheSelection) {
    showScreen();
    type(shelfPath());
    ASSERT_TRUE(waitForResults(shelfPath()));
    settle();  // the rows are drawn, so their cells are on screen
    auto tableView = controller->tableView();
    auto path = std::make_shared<NSIndexPath>(0, 2);
    // Selected by a direct call because a click on a filesystem row leaves nothing selected, and
    // then there would be nothing to clear.
    tableView->selectRowAtIndexPath(path);
    ASSERT_NE(tableView->indexPathForSelectedRow(), nullptr);
    // The table's selected path and the cell's own flag are separate answers, so both are checked
    // before and after the message.
    ASSERT_TRUE(tableView->cellForRowAtIndexPath(path)->isSelected());

    auto sent = msgSendChecked(controller, selector<"_deselectTableViewCell">());
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(tableView->indexPathForSelectedRow(), nullptr);
    EXPECT_FALSE(tableView->cellForRowAtIndexPath(path)->isSelected());
    // The rows stay.
    EXPECT_EQ(tableView->numberOfRowsInSection(0), 3);
}

// How the screen is closed: by the extension's message, or by a person tapping Cancel.
class DismissTest : public SearchScreenTest, public testing::WithParamInterface<bool> {};

TEST_P(DismissTest, DismissEmptiesTheFieldAndTheResultsAndClearsTheSelection) {
    const bool byCancelButton = GetParam();
    showScreen();
    type(shelfPath());
    ASSERT_TRUE(waitForResults(shelfPath()));
    // Gives the dismissal a selection to clear; without it the null check below would hold from
    // the start.
    controller->tableView()->selectRowAtIndexPath(std::make_shared<NSIndexPath>(0, 1));

    if (byCancelButton) {
        QAbstractButton* cancel = controller->searchHeader()->cancelButton();
        ASSERT_NE(cancel, nullptr);
        ASSERT_TRUE(cancel->isVisible());
        // The button gets a real click at its centre, so this way also covers the connection from
        // the button to the dismissal.
        clickThroughWindow(cancel, cancel->rect().center());
    } else {
        auto sent = msgSendChecked(controller, selector<"dismiss">());
        ASSERT_TRUE(sent) << sent.error();
    }

    EXPECT_EQ(field()->text(), "");
    EXPECT_TRUE(field()->hasFocus()) << "what is typed next is a new search";
    EXPECT_EQ(controller->tableView()->indexPathForSelectedRow(), nullptr);
    EXPECT_EQ(model->queryString(), "");
    ASSERT_TRUE(waitForResults(""));
    // The controller's count and the table's are both checked: an empty data source alone would
    // not show that the table was reloaded.
    EXPECT_EQ(numberOfSections(), 0);
    EXPECT_EQ(controller->tableView()->numberOfSections(), 0);
    // The window stays for what comes next.
    EXPECT_TRUE(window->widget()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Ways, DismissTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             // The parameter is `byCancelButton`: true clicks the button, false
                             // sends the `dismiss` message.
                             return std::string(info.param ? "CancelButton" : "DismissMessage");
                         });

}  // namespace
