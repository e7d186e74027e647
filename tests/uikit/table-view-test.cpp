#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/uikit_fixture.h"

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

namespace {

using RowKey = std::pair<int64_t, int64_t>;

// One call the delegate received, with the row it was about. The defaulted comparison is what lets
// ElementsAre match whole event lists, so order and count are checked along with content.
struct Event {
    std::string what;
    RowKey row;
    bool operator==(const Event&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Event.
// A failed match then prints select(1,2) instead of raw bytes.
void PrintTo(const Event& event, std::ostream* out) {
    *out << event.what << "(" << event.row.first << "," << event.row.second << ")";
}

// A data source and delegate whose methods live in a runtime class made per test.
class TableModel : public objc_object {
  public:
    // The object is C++ but its class is the runtime one passed in, so a selector sent to it
    // resolves to the functions of defineModelClass, which come back to these fields through
    // model().
    explicit TableModel(Class* cls) { object_setClass(this, cls); }

    // The size is the number of sections and a zero is an empty section: {20, 0, 20} makes three
    // sections with rows in the first and last.
    std::vector<int64_t> rows;  // per section
    std::vector<std::string> headers;
    bool detailButtons = false;
    std::string summary;
    int64_t summaryLines = 0;

    // Appended on each request and never emptied by the model; a test that wants the requests of
    // one action clears it first.
    std::vector<RowKey> requested;  // cellForRow, in order
    int cellsMade = 0;
    std::vector<Event> events;
    id lastTable;
    // Read from the table inside the callback. Looking after the click would not tell whether the
    // selection came before or after the delegate was told.
    std::shared_ptr<NSIndexPath> selectedDuringDidSelect;
    bool cellSelectedDuringDidSelect = false;

    // Heights repeat over three rows: rows 0, 1 and 2 give 30, 50 and 70, and row 3 gives 30
    // again. Neighbours differ, so an offset computed from one uniform height lands on the wrong
    // row.
    static double heightOf(int64_t row) { return 30 + double(row % 3) * 20; }
};

// Casting to a reference throws std::bad_cast when the receiver is not a TableModel. The receiver
// must not be null.
TableModel& model(const id& self) { return dynamic_cast<TableModel&>(*self); }

// Null, or an object that is not an index path, becomes {-1, -1}. No row has that key, so a
// comparison fails with a readable value instead of dereferencing null.
RowKey keyOf(const id& indexPath) {
    auto path = std::dynamic_pointer_cast<NSIndexPath>(indexPath);
    return path ? RowKey{path->section(), path->row()} : RowKey{-1, -1};
}

std::shared_ptr<NSIndexPath> path(int64_t section, int64_t row) {
    return std::make_shared<NSIndexPath>(section, row);
}

// Shared by defineModelClass and by the test that adds the method to a class already in use, so
// both log the same event.
IMP accessoryImplementation() {
    return imp_implementationWithFunction([](const id& self, SEL, const id&, const id& indexPath) {
        model(self).events.push_back({"accessory", keyOf(indexPath)});
    });
}

// Builds and registers the class. The accessory and height methods are left out altogether when
// not wanted, instead of being stubbed, because the tests depend on the table meeting a delegate
// that lacks them. The name has to be new to the runtime, which className() provides.
Class* defineModelClass(const std::string& name, bool withAccessoryMethod, bool withHeights) {
    Class* cls = objc_defineClass(
        name, objc_getClass("NSObject"),
        {{"numberOfSectionsInTableView:",
          imp_implementationWithFunction([](const id& self, SEL, const id& table) -> int64_t {
              model(self).lastTable = table;
              return int64_t(model(self).rows.size());
          })},
         {"tableView:numberOfRowsInSection:",
          imp_implementationWithFunction([](const id& self, SEL, const id&, int64_t section) {
              // at() throws for a section that does not exist, so a table that passes on an
              // out-of-range section is noticed instead of reading past the vector.
              return model(self).rows.at(size_t(section));
          })},
         {"tableView:titleForHeaderInSection:",
          imp_implementationWithFunction([](const id& self, SEL, const id&, int64_t section) {
              // Fewer titles than sections is allowed: the sections past the end get an empty
              // title.
              const auto& headers = model(self).headers;
              return size_t(section) < headers.size() ? headers[size_t(section)] : std::string();
          })},
         {"tableView:cellForRowAtIndexPath:",
          imp_implementationWithFunction([](const id& self, SEL, const id& tableView,
                                            const id& indexPath) -> id {
              TableModel& m = model(self);
              const RowKey key = keyOf(indexPath);
              // Logged before the cell is looked up, so a request counts whether its cell is new
              // or reused.
              m.requested.push_back(key);
              auto table = std::dynamic_pointer_cast<UITableView>(tableView);
              // Reuse is tried first and cellsMade grows only when nothing came back. That makes
              // the counter the tests' measure of reuse.
              std::shared_ptr<UITableViewCell> cell =
                  table ? table->dequeueReusableCellWithIdentifier("Cell") : nullptr;
              if (!cell) {
                  cell = std::make_shared<UITableViewCell>(UITableViewCellStyleSubtitle, "Cell");
                  ++m.cellsMade;
              }
              // These properties are set on reused cells too, the accessory even when it is none,
              // since a dequeued cell may still carry what its former row was given.
              cell->textLabel()->setText("Row " + std::to_string(key.first) + "." +
                                         std::to_string(key.second));
              cell->detailTextLabel()->setText("detail");
              cell->setSummaryText(m.summary);
              cell->setSummaryLines(m.summaryLines);
              cell->setAccessoryType(m.detailButtons
                                         ? UITableViewCellAccessoryDetailDisclosureButton
                                         : UITableViewCellAccessoryNone);
              return cell;
          })},
         {"tableView:didSelectRowAtIndexPath:",
          imp_implementationWithFunction([](const id& self, SEL, const id& tableView,
                                            const id& indexPath) {
              TableModel& m = model(self);
              m.events.push_back({"select", keyOf(indexPath)});
              auto table = std::dynamic_pointer_cast<UITableView>(tableView);
              m.selectedDuringDidSelect = table->indexPathForSelectedRow();
              // The result is dereferenced unchecked, so the row must be on screen when it is
              // selected. A clicked row is.
              m.cellSelectedDuringDidSelect = table->cellForRowAtIndexPath(indexPath)->isSelected();
          })}});
    // The encoding reads: returns void, takes self, the selector and two objects. It has to agree
    // with the function's signature; the height method below returns a double, hence its leading
    // d.
    if (withAccessoryMethod)
        class_addMethod(cls, selector<"tableView:accessoryButtonTappedForRowWithIndexPath:">(),
                        accessoryImplementation(), "v@:@@");
    // Without this method rows keep the table's own height, which the tests expect to be 44.
    if (withHeights)
        class_addMethod(
            cls, selector<"tableView:heightForRowAtIndexPath:">(),
            imp_implementationWithFunction([](const id&, SEL, const id&, const id& indexPath) {
                return TableModel::heightOf(keyOf(indexPath).second);
            }),
            "d@:@@");
    return cls;
}

class TableViewTest : public UIKitTest {
  protected:
    // A table filling a phone window, asking `tableModel` (made of `cls`) for everything.
    void showTable(Class* cls, std::vector<int64_t> rows, std::vector<std::string> headers = {}) {
        // ASSERT macros work only in functions returning void, so the model and the table are
        // handed over in fixture fields and not as a return value.
        ASSERT_NE(cls, nullptr);
        tableModel = std::make_shared<TableModel>(cls);
        // The model is filled before it becomes the data source, so whenever the table first asks,
        // it gets the final sections and titles.
        tableModel->rows = std::move(rows);
        tableModel->headers = std::move(headers);
        showWindow();
        table = std::make_shared<UITableView>(rootController->view()->bounds());
        table->setDataSource(tableModel);
        table->setDelegate(tableModel);
        rootController->view()->addSubview(table);
        // Pending layout and painting run here, so a test starts from a table that has already
        // asked for its visible rows.
        settle();
    }

    QWidget* tableWidget() const { return table->widget(); }

    // The middle of the row's detail button.
    QPoint accessoryPoint(int64_t section, int64_t row) const {
        // Row rectangles are in the widget's coordinates with scrolling taken into account, so
        // they serve directly as click positions. The point lies 22 in from the right edge: a row
        // ending at x = 320 is tapped at 298.
        const CGRect rect = table->rectForRowAtIndexPath(path(section, row));
        return QPoint(int(CGRectGetMaxX(rect)) - 22, int(CGRectGetMidY(rect)));
    }

    std::shared_ptr<TableModel> tableModel;
    std::shared_ptr<UITableView> table;
};

TEST_F(TableViewTest, TheTableAsksItsDataSourceBySelectorAndDrawsTheRows) {
    showTable(defineModelClass(className("Model"), true, false), {3, 2}, {"Fruit", "Vegetables"});
    EXPECT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(table->numberOfRowsInSection(1), 2);
    // A section past the end counts as empty. The table must answer this itself, since the model
    // would throw for index 2 of two sections.
    EXPECT_EQ(table->numberOfRowsInSection(2), 0);
    EXPECT_EQ(tableModel->lastTable, id(table));

    // All five rows fit on the screen: each was asked for once.
    EXPECT_THAT(tableModel->requested, UnorderedElementsAreArray(std::vector<RowKey>{
                                           {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}}));
    auto cell = table->cellForRowAtIndexPath(path(1, 1));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->text(), "Row 1.1");
    EXPECT_EQ(tableModel->requested.size(), 5u)
        << "the cell on screen is handed out, not asked again";
    // Row 2 is past the end of section 1, and section 2 does not exist: both give null, not a
    // newly made cell.
    EXPECT_EQ(table->cellForRowAtIndexPath(path(1, 2)), nullptr);
    EXPECT_EQ(table->cellForRowAtIndexPath(path(2, 0)), nullptr);

    // The second section's header lies between its first row and the first section's last
    // row, drawn in grey; the rows carry dark text; below the last row the table is blank.
    const QImage shot = tableWidget()->grab().toImage();
    const CGRect lastOfFirst = table->rectForRowAtIndexPath(path(0, 2));
    const CGRect firstOfSecond = table->rectForRowAtIndexPath(path(1, 0));
    // The gap of more than 10 points makes sure that the sample taken 5 points below the last row
    // falls inside the header.
    ASSERT_GT(CGRectGetMinY(firstOfSecond), CGRectGetMaxY(lastOfFirst) + 10);
    const QColor header = shot.pixelColor(3, int(CGRectGetMaxY(lastOfFirst)) + 5);
    // Below 250 rules out a white background and above 200 rules out text, leaving a light grey.
    EXPECT_LT(header.lightness(), 250);
    EXPECT_GT(header.lightness(), 200);
    // Counts pixels darker than 100 over the full width of the image, taking the rectangle's top
    // pixel row in and its bottom one out. Row text must give more than 50, the blank strip under
    // the table exactly 0.
    auto darkPixels = [&](const CGRect& rect) {
        int dark = 0;
        for (int y = int(CGRectGetMinY(rect)); y < int(CGRectGetMaxY(rect)); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y).lightness() < 100) ++dark;
        return dark;
    };
    EXPECT_GT(darkPixels(table->rectForRowAtIndexPath(path(0, 1))), 50);
    const CGRect last = table->rectForRowAtIndexPath(path(1, 1));
    EXPECT_EQ(darkPixels(CGRectMake(0, CGRectGetMaxY(last) + 2, shot.width(), 100)), 0);
}

TEST_F(TableViewTest, AnAccessoryMethodAddedToTheDelegateClassLaterIsCalledOnTheNextTap) {
    Class* cls = defineModelClass(className("Model"), false, false);
    showTable(cls, {4});
    // The flag is read only while a cell is being filled in, so the cells already on screen need
    // the reload to get their buttons.
    tableModel->detailButtons = true;
    table->reloadData();
    settle();

    click(tableWidget(), accessoryPoint(0, 2));
    EXPECT_TRUE(tableModel->events.empty()) << "no accessory method, and the tap selects nothing";
    EXPECT_EQ(table->indexPathForSelectedRow(), nullptr);

    // class_addMethod returns false if the class itself already has the method, so this also
    // proves it was absent for the first tap. The table keeps the same delegate and the same point
    // is tapped, so the second tap succeeds only if the method is looked up anew.
    ASSERT_TRUE(class_addMethod(cls,
                                selector<"tableView:accessoryButtonTappedForRowWithIndexPath:">(),
                                accessoryImplementation(), "v@:@@"));
    click(tableWidget(), accessoryPoint(0, 2));
    EXPECT_THAT(tableModel->events, ElementsAre(Event{"accessory", {0, 2}}));
    EXPECT_EQ(table->indexPathForSelectedRow(), nullptr);
}

TEST_F(TableViewTest, AClickSelectsTheRowBeforeDidSelectAndAnAccessoryClickSelectsNothing) {
    showTable(defineModelClass(className("Model"), true, false), {3, 3}, {"A", "B"});
    tableModel->detailButtons = true;
    table->reloadData();
    settle();

    // Aims 40 points left of the middle, well clear of the detail button at the right edge.
    const CGRect row = table->rectForRowAtIndexPath(path(1, 2));
    clickThroughWindow(tableWidget(),
                       QPoint(int(CGRectGetMidX(row)) - 40, int(CGRectGetMidY(row))));
    ASSERT_THAT(tableModel->events, ElementsAre(Event{"select", {1, 2}}));
    ASSERT_NE(tableModel->selectedDuringDidSelect, nullptr);
    EXPECT_EQ(keyOf(tableModel->selectedDuringDidSelect), (RowKey{1, 2}));
    EXPECT_TRUE(tableModel->cellSelectedDuringDidSelect);

    clickThroughWindow(tableWidget(), accessoryPoint(0, 1));
    // The log was not cleared after the first click, so this also shows that the accessory tap
    // added no second select.
    EXPECT_THAT(tableModel->events,
                ElementsAre(Event{"select", {1, 2}}, Event{"accessory", {0, 1}}));
    EXPECT_EQ(keyOf(table->indexPathForSelectedRow()), (RowKey{1, 2}))
        << "the table does not deselect by itself";
    EXPECT_FALSE(table->cellForRowAtIndexPath(path(0, 1))->isSelected());

    // Both records of the selection have to go: the table's index path and the flag on the cell.
    table->deselectRowAtIndexPathAnimated(path(1, 2), true);
    EXPECT_EQ(table->indexPathForSelectedRow(), nullptr);
    EXPECT_FALSE(table->cellForRowAtIndexPath(path(1, 2))->isSelected());
}

TEST_F(TableViewTest, RectForRowIsWhereAClickOnTheRowLands) {
    // The first row is scrolled to the top of the table, the second is then measured and clicked.
    // The clicked row must end up wholly on screen and must not be the last of its section,
    // because the row after it is clicked as well.
    struct Case {
        const char* name;
        RowKey scrolledToTop;
        RowKey clicked;
    };
    // A row can reach the top only if enough content follows it. Row 10 of the last section has 20
    // rows from itself to the end, 880 points at 44 each, more than the 568-point window.
    const Case cases[] = {
        {"first row, not scrolled", {0, 0}, {0, 0}},
        {"a row under a header", {0, 25}, {1, 0}},
        {"scrolled into the second section", {1, 5}, {1, 7}},
        {"scrolled into the last section", {2, 10}, {2, 15}},
    };
    // Runs the cases once with uniform rows and once with heights from the delegate. showTable
    // replaces the window, model and table, so no scroll position carries over.
    for (bool heights : {false, true}) {
        showTable(defineModelClass(className(heights ? "Heights" : "Uniform"), true, heights),
                  {30, 30, 30}, {"One", "Two", "Three"});
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (heights ? ", heights from the delegate" : ""));
            table->scrollToRowAtIndexPath(path(c.scrolledToTop.first, c.scrolledToTop.second),
                                          UITableViewScrollPositionTop, false);
            settle();
            const CGRect top =
                table->rectForRowAtIndexPath(path(c.scrolledToTop.first, c.scrolledToTop.second));
            EXPECT_EQ(CGRectGetMinY(top), 0);
            const CGRect rect =
                table->rectForRowAtIndexPath(path(c.clicked.first, c.clicked.second));
            // With delegate heights, row 7 of the third case is 50 high, as 7 % 3 is 1; with
            // uniform rows it is 44.
            EXPECT_EQ(rect.size.height, heights ? TableModel::heightOf(c.clicked.second) : 44);
            EXPECT_EQ(rect.size.width, tableWidget()->width());
            ASSERT_GE(CGRectGetMinY(rect), 0);
            ASSERT_LE(CGRectGetMaxY(rect), tableWidget()->height());

            // The lookup by point and the real click below must both agree with
            // rectForRowAtIndexPath.
            auto hit = table->indexPathForRowAtPoint(CGPointMake(10, CGRectGetMidY(rect)));
            EXPECT_EQ(keyOf(hit), c.clicked);
            // Cleared for each case, so the three clicks that follow are exactly events 0, 1 and
            // 2.
            tableModel->events.clear();
            clickThroughWindow(tableWidget(), centerOf(rect));
            EXPECT_THAT(tableModel->events, ElementsAre(Event{"select", c.clicked}));
            // The row's edges: one point inside is the row, one point outside is not.
            clickThroughWindow(tableWidget(), QPoint(20, int(std::ceil(CGRectGetMaxY(rect))) - 1));
            // Rounding up copes with a fractional edge: a bottom at 200 is clicked at 199 and 201.
            // The outer click must hit the next row and not a header, or the third event would be
            // missing.
            clickThroughWindow(tableWidget(), QPoint(20, int(std::ceil(CGRectGetMaxY(rect))) + 1));
            ASSERT_EQ(tableModel->events.size(), 3u);
            EXPECT_EQ(tableModel->events[1].row, c.clicked);
            EXPECT_NE(tableModel->events[2].row, c.clicked);
        }
    }
}

TEST_F(TableViewTest, AGroupedFooterWrapsAgainWhenTheTableChangesWidth) {
    Class* cls = defineModelClass(className("Footers"), false, false);
    // Added before the table exists, so the first layout already has the footer.
    class_addMethod(cls, selector<"tableView:titleForFooterInSection:">(),
                    imp_implementationWithFunction([](const id&, SEL, const id&, int64_t section) {
                        std::string text;
                        // The section test sits in the loop condition: section 0 gets 30 words,
                        // the other section an empty footer.
                        for (int i = 0; section == 0 && i < 30; ++i) text += "word ";
                        return text;
                    }),
                    "@@:@q");
    // The setup of showTable is repeated by hand because that helper does not pass a table style.
    tableModel = std::make_shared<TableModel>(cls);
    tableModel->rows = {1, 1};
    showWindow();
    table =
        std::make_shared<UITableView>(rootController->view()->bounds(), UITableViewStyleGrouped);
    table->setDataSource(tableModel);
    table->setDelegate(tableModel);
    rootController->view()->addSubview(table);
    settle();

    // The second section starts under the first one's footer, which takes more lines when narrow.
    auto secondSectionTop = [&] { return CGRectGetMinY(table->rectForRowAtIndexPath(path(1, 0))); };
    const double wide = secondSectionTop();
    CGRect frame = table->frame();
    frame.size.width /= 3;
    table->setFrame(frame);
    settle();
    const double narrow = secondSectionTop();
    EXPECT_GT(narrow, wide);
    frame.size.width *= 3;
    table->setFrame(frame);
    settle();
    // Returning to exactly the first position shows that the footer's height is computed again in
    // both directions, not just allowed to grow.
    EXPECT_EQ(secondSectionTop(), wide);
}

TEST_F(TableViewTest, SummaryTextIsDrawnInGreyOnAtMostItsNumberOfLines) {
    showTable(defineModelClass(className("Model"), true, false), {1});
    // Tall enough for the title, the detail text and three summary lines, so that the line limit
    // and not the row height decides how many are drawn.
    table->setRowHeight(140);
    const std::string longText =
        "Modified 3 March 2014 at 18:02 by the camera roll export, owner mobile, group mobile, "
        "permissions rw-r--r--, kept in the shared media folder of the device since the last "
        "backup was taken, with two older copies in the same folder";
    // The last field is the number of separate grey text lines expected in the picture.
    struct Case {
        const char* name;
        std::string text;
        int64_t lines;
        int bands;
    };
    // The number is a limit, not a target: "Small" with three allowed gives one band, and three
    // explicit lines with two allowed give two. Zero draws nothing, however long the text.
    const Case cases[] = {
        {"one line", longText, 1, 1},
        {"two lines", longText, 2, 2},
        {"three lines", longText, 3, 3},
        {"short text on three lines", "Small", 3, 1},
        {"an explicit line break", "first\nsecond\nthird", 2, 2},
        {"no lines", longText, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tableModel->summary = c.text;
        tableModel->summaryLines = c.lines;
        table->reloadData();
        settle();
        const CGRect row = table->rectForRowAtIndexPath(path(0, 0));
        const QImage shot = tableWidget()->grab().toImage();
        // Grey text lies on pixel rows that have light grey pixels and none dark: the title
        // and detail text are darker.
        int bands = 0;
        bool inBand = false;
        // Scans the row from top to bottom, leaving out its last pixel row so that a line drawn
        // along the bottom edge cannot count as text.
        for (int y = int(CGRectGetMinY(row)); y < int(CGRectGetMaxY(row)) - 1; ++y) {
            bool grey = false, dark = false;
            for (int x = 0; x < shot.width(); ++x) {
                // Below 110 is dark, 110 to 199 is grey, and 200 or more is taken as background.
                const int lightness = shot.pixelColor(x, y).lightness();
                dark = dark || lightness < 110;
                grey = grey || (lightness < 200 && lightness >= 110);
            }
            // Smoothed edges of dark letters contain grey pixels too, so a pixel row with any dark
            // pixel is rejected.
            const bool summaryRow = grey && !dark;
            // A band is counted where it begins. Pixel rows marked no, yes, yes, no, yes give 2.
            if (summaryRow && !inBand) ++bands;
            inBand = summaryRow;
        }
        EXPECT_EQ(bands, c.bands);
    }
}

TEST_F(TableViewTest, AHundredThousandRowTableAsksOnlyForTheRowsOnScreen) {
    showTable(defineModelClass(className("Model"), true, false), {100000});
    const auto visible = table->indexPathsForVisibleRows();
    // Rounded up because a partly visible row needs a cell too: 568 / 44 is 12.9, so 13 rows.
    const size_t onScreen = size_t(std::ceil(tableWidget()->height() / 44.0));
    EXPECT_EQ(visible.size(), onScreen);
    // Stops the test on a mismatch, since the loop below indexes the log up to this count.
    ASSERT_EQ(tableModel->requested.size(), onScreen);
    for (size_t i = 0; i < onScreen; ++i)
        EXPECT_EQ(tableModel->requested[i], (RowKey{0, int64_t(i)}));
    // The full height of 4,400,000 points is known although cells were requested for the first
    // screen alone.
    EXPECT_EQ(table->contentSize().height, 100000 * 44.0);

    tableModel->requested.clear();
    table->scrollToRowAtIndexPath(path(0, 99999), UITableViewScrollPositionBottom, false);
    settle();
    const CGRect last = table->rectForRowAtIndexPath(path(0, 99999));
    EXPECT_EQ(CGRectGetMaxY(last), tableWidget()->height());
    EXPECT_EQ(table->indexPathsForVisibleRows().back()->row(), 99999);
    // One request beyond a screenful is tolerated, for a row cut off at an edge.
    EXPECT_LE(tableModel->requested.size(), onScreen + 1);
    // With 13 rows on screen the lowest row allowed is 99985, so the rows jumped over were not
    // asked for.
    for (const RowKey& key : tableModel->requested)
        EXPECT_GE(key.second, 99999 - int64_t(onScreen) - 1);
    // The cells that left the screen were handed out again.
    EXPECT_LE(tableModel->cellsMade, int(onScreen) + 1);
}

TEST_F(TableViewTest, ScrollingAPageHandsTheCellsThatLeftTheScreenToTheRowsThatCameIn) {
    showTable(defineModelClass(className("Model"), true, false), {200});
    const int made = tableModel->cellsMade;
    // Cells are identified by address. The check on cellsMade below complements this: it rules out
    // a new cell that happens to occupy the address of a deleted one.
    std::set<UITableViewCell*> before;
    for (const auto& cell : table->visibleCells()) before.insert(cell.get());

    // An offset of 1760 puts row 40 exactly at the top. That is further than one screen, so none
    // of the old rows stays visible, and the alignment avoids a cut row at the top that would need
    // an extra cell.
    table->setContentOffset(CGPointMake(0, 44 * 40));
    settle();
    const auto paths = table->indexPathsForVisibleRows();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front()->row(), 40);
    EXPECT_EQ(tableModel->cellsMade, made);
    for (const auto& cell : table->visibleCells()) {
        EXPECT_TRUE(before.count(cell.get())) << "a cell was made instead of reused";
        EXPECT_FALSE(cell->isSelected());
    }
    // The reused cell must show its new row's text, not that of the row it served before.
    EXPECT_EQ(table->cellForRowAtIndexPath(path(0, 41))->textLabel()->text(), "Row 0.41");
}

// A key pressed on the focused table; whether the table used it.
bool sendKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    // Qt offers an ignored key to the parent widgets, so a result of false means that none of them
    // took it either.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(widget, &press);
    return press.isAccepted();
}

TEST_F(TableViewTest, KeysMoveTheSelectionAcrossSectionsAndKeepItOnScreen) {
    // Three sections of 20 rows, the middle one empty: more than a screen.
    showTable(defineModelClass(className("Model"), true, false), {20, 0, 20}, {"A", "B", "C"});
    // The reason matters: focus arriving by Tab would select the first row, and the steps below
    // start from no selection.
    tableWidget()->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(table->indexPathForSelectedRow(), nullptr) << "a click's focus selects nothing";
    struct Step {
        Qt::Key key;
        RowKey selected;
    };
    // Each step starts from the row the previous one selected, so the order is part of the data.
    // The first page down moves 11 rows, from 0 to 11; the second moves 10, rows 12 to 19 and then
    // two of the last section, as the headers take up room.
    const Step steps[] = {
        {Qt::Key_Down, {0, 0}},       // from no selection to the first row
        {Qt::Key_Down, {0, 1}},       //
        {Qt::Key_End, {2, 19}},       //
        {Qt::Key_Home, {0, 0}},       //
        {Qt::Key_PageDown, {0, 11}},  // 12 rows of 44 points fit a 568-point window
        {Qt::Key_PageDown, {2, 1}},   // over the empty section and two headers
        {Qt::Key_PageUp, {0, 11}},    //
        {Qt::Key_End, {2, 19}},       //
        {Qt::Key_Up, {2, 18}},        //
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        EXPECT_TRUE(sendKey(tableWidget(), step.key));
        ASSERT_NE(table->indexPathForSelectedRow(), nullptr);
        EXPECT_EQ(keyOf(table->indexPathForSelectedRow()), step.selected);
        // Dereferencing the cell relies on the key having scrolled its row into view, since the
        // table hands out null for rows without a cell.
        EXPECT_TRUE(table->cellForRowAtIndexPath(path(step.selected.first, step.selected.second))
                        ->isSelected());
        const CGRect rect =
            table->rectForRowAtIndexPath(path(step.selected.first, step.selected.second));
        EXPECT_GE(CGRectGetMinY(rect), 0) << "the selected row is on screen";
        EXPECT_LE(CGRectGetMaxY(rect), tableWidget()->height());
    }
    EXPECT_TRUE(tableModel->events.empty()) << "moving tells the delegate nothing";

    // Keys that cannot move go on to the widgets around the table.
    sendKey(tableWidget(), Qt::Key_Home);
    // Row 0 is selected, so there is nowhere to go up to. The three refused keys must also leave
    // the selection where it is, as checked last.
    EXPECT_FALSE(sendKey(tableWidget(), Qt::Key_Up));
    EXPECT_FALSE(sendKey(tableWidget(), Qt::Key_Down, Qt::ControlModifier));
    EXPECT_FALSE(sendKey(tableWidget(), Qt::Key_A));
    EXPECT_EQ(keyOf(table->indexPathForSelectedRow()), (RowKey{0, 0}));
}

TEST_F(TableViewTest, ReturnDoesWhatATapDoesAndTheDetailKeysWhatTheDetailButtonDoes) {
    showTable(defineModelClass(className("Model"), true, false), {3, 3}, {"A", "B"});
    tableWidget()->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(sendKey(tableWidget(), Qt::Key_Return)) << "no row selected";

    // Selecting from code does not tell the delegate: the list below holds just the two events of
    // the two keys.
    table->selectRowAtIndexPath(path(1, 1));
    EXPECT_TRUE(sendKey(tableWidget(), Qt::Key_Return));
    // The keypad's Enter arrives with the keypad modifier set, which must not make it count as a
    // modified key.
    EXPECT_TRUE(sendKey(tableWidget(), Qt::Key_Enter, Qt::KeypadModifier));
    ASSERT_THAT(tableModel->events, ElementsAre(Event{"select", {1, 1}}, Event{"select", {1, 1}}));
    EXPECT_EQ(keyOf(tableModel->selectedDuringDidSelect), (RowKey{1, 1}));
    EXPECT_TRUE(tableModel->cellSelectedDuringDidSelect);

    // Without a detail button the detail keys do nothing.
    tableModel->events.clear();
    for (auto [key, modifiers] :
         {std::pair{Qt::Key_Return, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier},
          std::pair{Qt::Key_F10, Qt::ShiftModifier}})
        EXPECT_FALSE(sendKey(tableWidget(), key, modifiers));
    EXPECT_TRUE(tableModel->events.empty());

    tableModel->detailButtons = true;
    table->reloadData();
    // Selected after the reload, because reloading leaves the table without a selection.
    table->selectRowAtIndexPath(path(0, 2));
    for (auto [key, modifiers] :
         {std::pair{Qt::Key_Return, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier},
          std::pair{Qt::Key_F10, Qt::ShiftModifier}})
        EXPECT_TRUE(sendKey(tableWidget(), key, modifiers));
    // Three keys, three identical events: each of them counts as one tap on the button of the
    // selected row.
    EXPECT_THAT(tableModel->events,
                ElementsAre(Event{"accessory", {0, 2}}, Event{"accessory", {0, 2}},
                            Event{"accessory", {0, 2}}));
    EXPECT_FALSE(sendKey(tableWidget(), Qt::Key_F10)) << "F10 alone is not the menu";
}

TEST_F(TableViewTest, FocusByKeyboardSelectsTheFirstRowSoThatItShows) {
    showTable(defineModelClass(className("Model"), true, false), {0, 2}, {"Empty", "B"});
    // Its parent widget owns it, so it needs no delete here.
    QWidget* other = new QWidget(rootController->view()->widget());
    other->setFocusPolicy(Qt::StrongFocus);
    other->show();
    // Focus has to be elsewhere first. Setting it on a widget that already has it sends no focus
    // event, and the Tab reason would never reach the table.
    other->setFocus(Qt::OtherFocusReason);
    settle();

    tableWidget()->setFocus(Qt::TabFocusReason);
    ASSERT_NE(table->indexPathForSelectedRow(), nullptr);
    // Section 0 is empty, so the first row there is belongs to section 1.
    EXPECT_EQ(keyOf(table->indexPathForSelectedRow()), (RowKey{1, 0}));
    EXPECT_TRUE(tableModel->events.empty());

    // Focused with nothing selected (the rows reloaded), the table draws its edge in the tint.
    table->reloadData();
    settle();
    const QImage focused = tableWidget()->grab().toImage();
    // Samples the middle of the top edge, one pixel down. The same pixel is read again once the
    // focus has moved away, so the colour is tied to having the focus.
    EXPECT_EQ(focused.pixelColor(focused.width() / 2, 1), QColor(0, 122, 255));
    other->setFocus(Qt::OtherFocusReason);
    settle();
    const QImage unfocused = tableWidget()->grab().toImage();
    EXPECT_NE(unfocused.pixelColor(unfocused.width() / 2, 1), QColor(0, 122, 255));
}

}  // namespace
