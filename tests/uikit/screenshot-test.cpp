/*
 * Builds a pad screen with a two-section result table and an action popover over it, saves a
 * picture of the window as PNG and checks the file against what the window shows. The rows come
 * from constant tables through a data source whose class is defined at run time, and the popover's
 * list gets its rows in the same way. A picture is grabbed before the popover appears and another
 * after, and the differing pixels prove that the popover was drawn. The icons have to be made
 * before the table asks for its cells.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <string>
#include <vector>

#include "tests/support/png.h"
#include "tests/support/uikit_fixture.h"

namespace {

// Rows of the search screen: icon, title, subtitle, summary lines, detail button.
struct Row {
    std::string title;
    std::string subtitle;
    std::string summary;
    // Also decides the height of the row, so it should agree with the summary text given.
    int64_t summaryLines;
    uint32_t color;
};

// The outer index is the section, the inner one the row.
const std::vector<std::vector<Row>> kRows = {
    {
        {"..", "/var/mobile", "", 0, 0x8e8e93ff},
        {"Documents", "Directory, 12 items", "", 0, 0x4a90d9ff},
        {"holiday.png", "PNG image, 2.4 MB",
         "Modified 3 March 2014 at 18:02, owner mobile, group mobile, permissions rw-r--r--, "
         "created on the device by the camera roll export",
         2, 0xe67e22ff},
        {"notes.txt", "Plain text, 1.1 KB",
         "Shopping: bread, milk, apples. Call the garage about the tyres before Friday.", 1,
         0x27ae60ff},
        {"setup.deb", "Debian package, 88 KB", "", 0, 0x8e44adff},
    },
    {
        {"Mail", "Application", "", 0, 0x3498dbff},
        {"Photos", "Application", "", 0, 0xf1c40fff},
    },
};

// One title for each section of kRows. It is read with at(), so a section without a title would
// throw.
const std::vector<std::string> kSections = {"com.orvandel.quarvel", "Applications"};

// Serves as both data source and delegate of the table. Its methods live in the run-time class;
// the object itself holds just the icons.
class SearchScreen : public objc_object {
  public:
    explicit SearchScreen(Class* cls) { object_setClass(this, cls); }
    // Same shape as kRows, filled by the test. Cells index it without bounds checks, so it must be
    // complete before the table loads.
    std::vector<std::vector<std::shared_ptr<UIImage>>> icons;
};

Class* defineSearchScreenClass(const std::string& name) {
    // Shared by the height and cell methods. The reference points into the constant kRows, so it
    // stays valid after the call; a path outside the table throws.
    auto rowOf = [](const id& indexPath) -> const Row& {
        auto path = std::dynamic_pointer_cast<NSIndexPath>(indexPath);
        return kRows.at(size_t(path->section())).at(size_t(path->row()));
    };
    return objc_defineClass(
        name, objc_getClass("NSObject"),
        {{"numberOfSectionsInTableView:",
          imp_implementationWithFunction(
              [](const id&, SEL, const id&) { return int64_t(kRows.size()); })},
         {"tableView:numberOfRowsInSection:",
          imp_implementationWithFunction([](const id&, SEL, const id&, int64_t section) {
              return int64_t(kRows.at(size_t(section)).size());
          })},
         {"tableView:titleForHeaderInSection:",
          imp_implementationWithFunction([](const id&, SEL, const id&, int64_t section) {
              return kSections.at(size_t(section));
          })},
         {"tableView:heightForRowAtIndexPath:",
          imp_implementationWithFunction([rowOf](const id&, SEL, const id&, const id& indexPath) {
              // Room for title and subtitle, plus 16 points per summary line: 52 for a row without
              // a summary, 68 for notes.txt and 84 for holiday.png.
              return 52 + 16.0 * double(rowOf(indexPath).summaryLines);
          })},
         {"tableView:cellForRowAtIndexPath:",
          imp_implementationWithFunction([rowOf](const id& self, SEL, const id& tableView,
                                                 const id& indexPath) -> id {
              auto table = std::dynamic_pointer_cast<UITableView>(tableView);
              auto path = std::dynamic_pointer_cast<NSIndexPath>(indexPath);
              auto cell = table->dequeueReusableCellWithIdentifier("Result");
              // Dequeuing gives null when no cell is free for reuse.
              if (!cell)
                  cell = std::make_shared<UITableViewCell>(UITableViewCellStyleSubtitle, "Result");
              const Row& row = rowOf(indexPath);
              // Each property is written for every row, empty ones included, because a reused cell
              // still carries the contents of its former row.
              cell->textLabel()->setText(row.title);
              cell->detailTextLabel()->setText(row.subtitle);
              cell->setSummaryText(row.summary);
              cell->setSummaryLines(row.summaryLines);
              cell->imageView()->setImage(dynamic_cast<SearchScreen&>(*self)
                                              .icons[size_t(path->section())][size_t(path->row())]);
              cell->setAccessoryType(path->section() == 0
                                         ? UITableViewCellAccessoryDetailDisclosureButton
                                         : UITableViewCellAccessoryNone);
              return cell;
          })}});
}

// The action list of the popover.
class ActionList : public UITableViewController {
  public:
    ActionList(Class* cls, std::vector<std::string> titles)
        : UITableViewController(UITableViewStyleGrouped), titles(std::move(titles)) {
        // Runs after the base constructor, so the class set here is the one that stays.
        object_setClass(this, cls);
    }
    // The navigation controller around this list shows the title in its bar, where the test looks
    // for it.
    void viewDidLoad() override { setTitle("Choose an Action:"); }
    std::vector<std::string> titles;
};

Class* defineActionListClass(const std::string& name) {
    // Derives from the table controller's own class, so messages not defined here fall back to its
    // methods.
    return objc_defineClass(
        name, UITableViewController::objcClass(),
        {{"tableView:numberOfRowsInSection:",
          imp_implementationWithFunction([](const id& self, SEL, const id&, int64_t) {
              // The section is ignored: whichever is asked about gets the full list of titles.
              return int64_t(dynamic_cast<ActionList&>(*self).titles.size());
          })},
         {"tableView:cellForRowAtIndexPath:",
          imp_implementationWithFunction(
              [](const id& self, SEL, const id& tableView, const id& indexPath) -> id {
                  auto table = std::dynamic_pointer_cast<UITableView>(tableView);
                  auto cell = table->dequeueReusableCellWithIdentifier("MainCell");
                  if (!cell) cell = std::make_shared<UITableViewCell>(0, "MainCell");
                  auto path = std::dynamic_pointer_cast<NSIndexPath>(indexPath);
                  cell->textLabel()->setText(
                      dynamic_cast<ActionList&>(*self).titles.at(size_t(path->row())));
                  return cell;
              })}});
}

class ScreenshotTest : public UIKitTest {};

TEST_F(ScreenshotTest, APadWindowWithResultsAndTheActionPopoverIsWrittenAsPNG) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    auto screen = std::make_shared<SearchScreen>(defineSearchScreenClass(className("Screen")));
    for (const auto& section : kRows) {
        screen->icons.emplace_back();
        for (const Row& row : section) {
            screen->icons.back().push_back(UIImage::imageWithData(makePNG(58, 58, row.color)));
            // Stops the test at an icon that could not be decoded, instead of saving a picture
            // without it.
            ASSERT_NE(screen->icons.back().back(), nullptr);
        }
    }
    showWindow();
    auto table = std::make_shared<UITableView>(rootController->view()->bounds());
    table->setDataSource(screen);
    table->setDelegate(screen);
    rootController->view()->addSubview(table);
    settle();
    // Row 2 of the first section is holiday.png. It is selected before the first picture is taken,
    // so its highlight is in both pictures and does not count as a change made by the popover.
    table->selectRowAtIndexPath(std::make_shared<NSIndexPath>(0, 2));
    const QImage withoutPopover = window->widget()->grab().toImage();

    const std::vector<std::string> titles = {"Delete Item", "Copy Path", "Attach To Mail",
                                             "Upload To Dropbox", "Save to Library"};
    auto list = std::make_shared<ActionList>(defineActionListClass(className("Actions")), titles);
    auto navigation = std::make_shared<UINavigationController>(list);
    auto popover = std::make_shared<UIPopoverController>(navigation);
    const double rowHeight = list->tableView()->rowHeight();
    // As high as the five titles and three rows more, eight row heights in all, which leaves space
    // for the bar and the table's grouped margins.
    popover->setPopoverContentSizeAnimated(CGSizeMake(400, rowHeight * double(titles.size() + 3)),
                                           true);
    popover->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(
        table->rectForRowAtIndexPath(std::make_shared<NSIndexPath>(0, 2)), table,
        UIPopoverArrowDirectionLeft, true);
    settle();
    ASSERT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(navigation->navigationBarTitle(), "Choose an Action:");

    const QImage shot = window->widget()->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(768, 1024));
    const QString directory = QString(QUARVEL_BINARY_DIR) + "/screenshots";
    // mkpath also succeeds when the directory is already there, so repeated runs work.
    ASSERT_TRUE(QDir().mkpath(directory));
    const QString file = directory + "/uikit-popover.png";
    ASSERT_TRUE(shot.save(file, "PNG"));

    // What was written is what the window shows, the popover included: its bubble (the
    // content's place) changed the pixels under it, and its bar carries the title in dark text.
    const QImage written(file);
    // A loaded PNG may come back in another pixel format than the grab, so it is converted before
    // the two are compared.
    EXPECT_EQ(written.convertToFormat(shot.format()), shot);
    QWidget* content = navigation->view()->widget();
    const QRect bubble(content->mapTo(window->widget(), QPoint(0, 0)), content->size());
    EXPECT_EQ(bubble.size(), QSize(400, int(rowHeight) * int(titles.size() + 3)));
    int changed = 0, darkInBar = 0;
    // QRect's bottom() and right() lie inside the rectangle, hence the inclusive bounds. One pass
    // counts both the changed pixels and the dark ones in the bar.
    for (int y = bubble.top(); y <= bubble.bottom(); ++y)
        for (int x = bubble.left(); x <= bubble.right(); ++x) {
            if (shot.pixel(x, y) != withoutPopover.pixel(x, y)) ++changed;
            // The top 44 rows are taken as the bar. Lightness runs from 0 to 255, so below 80 is
            // dark enough to be text.
            if (y < bubble.top() + 44 && shot.pixelColor(x, y).lightness() < 80) ++darkInBar;
        }
    // A quarter is enough, because light parts of the popover can match the light table that was
    // there before.
    EXPECT_GT(changed, bubble.width() * bubble.height() / 4);
    EXPECT_GT(darkInBar, 100);
    popover->dismissPopoverAnimated(false);  // a shown popover keeps itself alive
}

}  // namespace
