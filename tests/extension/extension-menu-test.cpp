// The extension in the search screen: marking rows, browsing, and the action menu on a phone
// and on a pad, with real taps on real widgets.

#include "tests/extension/extension_fixture.h"

// Drives the search screen with simulated taps and checks which rows open a menu, what the menu
// offers and which action it sends. Returning true here makes the fixture swap eight actions for
// recorders, so tests read `recorded`, while browsing still runs for real. The parameterized suite
// covers what a phone and a pad share, and the two later fixtures fix one idiom each. On the pad,
// installFromPopover() starts the package script with a click and lets a timer act on the popover
// until the script ends.
bool ExtensionScreen::recordsActions() { return true; }

TEST_P(ExtensionOnBothDevices, DatastoreRowsGetTheDetailButtonAndOtherRowsNone) {
    for (const char* title : {"< Back", "notes.txt", "DCIM", "Camera Roll"}) {
        auto cell = table()->cellForRowAtIndexPath(rowTitled(title));
        // Fatal, because the next line dereferences the cell.
        ASSERT_TRUE(cell) << title;
        EXPECT_EQ(cell->accessoryType(), UITableViewCellAccessoryDetailDisclosureButton) << title;
    }
    // The second argument makes rowTitled() look only in sections that are not the datastore's.
    auto other = table()->cellForRowAtIndexPath(rowTitled("Other row", true));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->accessoryType(), UITableViewCellAccessoryNone);
}

TEST_P(ExtensionOnBothDevices, TappingAFolderALinkOrTheBackRowBrowses) {
    // The link keeps its own name: Camera Roll points to DCIM, yet the expected query ends in
    // /Camera Roll, so its target must not be resolved. The back row drops the last component,
    // from var/mobile/Media to var/mobile.
    const std::string media = device.path("var/mobile/Media");
    const struct {
        const char* title;
        std::string expected;
    } cases[] = {
        {"DCIM", media + "/DCIM"},
        {"Camera Roll", media + "/Camera Roll"},
        {"< Back", device.path("var/mobile")},
    };
    for (const auto& c : cases) {
        // Each case starts from the Media folder again, because the tap before it changed the
        // query and with it the rows.
        search(media);
        tap(rowTitled(c.title));
        // The header is reached through the controller's instance variable. Its text is read
        // straight after the tap, so the new path has to be there without further waiting.
        auto field =
            msgSend<id>(object_getIvar(controller, "_searchHeader"), selector<"searchField">());
        EXPECT_EQ(msgSend<std::string>(field, selector<"text">()), c.expected) << c.title;
        // Results arrive through the event loop and may lag behind the text. waitFor() gives up
        // after five seconds without failing, so the checks below decide the outcome.
        waitFor([&] { return model->resultsQueryString() == c.expected; });
        EXPECT_EQ(model->queryString(), c.expected) << c.title;
        EXPECT_TRUE(menuTitles().empty()) << "browsing opens no menu: " << c.title;
    }
}

TEST_P(ExtensionOnBothDevices, TappingAFileOpensTheMenuAndTheDetailButtonOpensItForEveryRow) {
    tap(rowTitled("notes.txt"));
    // Comparing whole vectors fixes the order and also rules out extra entries. The two idioms
    // differ in the capital T of "To", so a title from one is not equal to the other's.
    EXPECT_EQ(menuTitles(),
              (std::vector<std::string>{"Delete Item", "Copy Path",
                                        pad() ? "Attach To Mail" : "Attach to Mail",
                                        pad() ? "Upload To Dropbox" : "Upload to Dropbox"}));
    for (const char* title : {"< Back", "DCIM", "Camera Roll"}) {
        // A plain tap on these three rows would browse, so the menu is opened through the detail
        // button.
        tapAccessory(rowTitled(title));
        auto titles = menuTitles();
        EXPECT_NE(std::find(titles.begin(), titles.end(), "Browse"), titles.end()) << title;
        // The results still belong to the folder searched in SetUp(), so neither this tap nor the
        // ones before it started a new search.
        EXPECT_EQ(model->resultsQueryString(), device.path("var/mobile/Media"))
            << "the detail button never browses: " << title;
    }
}

TEST_P(ExtensionOnBothDevices, EachItemOffersItsEntriesInOrder) {
    const std::string mail = pad() ? "Attach To Mail" : "Attach to Mail";
    const std::string upload = pad() ? "Upload To Dropbox" : "Upload to Dropbox";
    // The endings .PNG and .DEB count in capitals too, and a file named just "deb" is offered
    // installation. Tweak.deb is a folder, so it gets Browse as well as Install Package, and no
    // mail or upload entry. Camera Roll, a link to a folder, is offered the same entries as the
    // folder DCIM.
    const struct {
        const char* title;
        bool appsInstalled;
        std::vector<std::string> entries;
    } cases[] = {
        {"notes.txt", false, {"Delete Item", "Copy Path", mail, upload}},
        {"notes.txt",
         true,
         {"Open in iFile", "Open in MyFile", "Delete Item", "Copy Path", mail, upload}},
        {"photo.PNG", false, {"Delete Item", "Copy Path", mail, upload, "Save to Library"}},
        {"setup.DEB", false, {"Delete Item", "Copy Path", mail, upload, "Install Package"}},
        {"deb", false, {"Delete Item", "Copy Path", mail, upload, "Install Package"}},
        {"DCIM", false, {"Delete Item", "Copy Path", "Browse"}},
        {"DCIM", true, {"Open in iFile", "Open in MyFile", "Delete Item", "Copy Path", "Browse"}},
        {"Tweak.deb", false, {"Delete Item", "Copy Path", "Browse", "Install Package"}},
        {"Camera Roll", false, {"Delete Item", "Copy Path", "Browse"}},
    };
    for (const auto& c : cases) {
        // The workspace lives through the whole loop, so both members are reset: after the second
        // case installs two applications, photo.PNG must be offered neither.
        workspace->installed.clear();
        workspace->opens = nullptr;
        if (c.appsInstalled) {
            workspace->installed = {"test.ifile", "test.myfile"};
            workspace->opens = FakeWorkspace::onlySchemes({"ifile", "myfile"});
        }
        tapAccessory(rowTitled(c.title));
        EXPECT_EQ(menuTitles(), c.entries) << c.title << (c.appsInstalled ? " with apps" : "");
    }
    // An application that is installed but cannot open its URLs is not offered.
    workspace->installed = {"test.ifile"};
    workspace->opens = FakeWorkspace::onlySchemes({"myfile"});
    tapAccessory(rowTitled("notes.txt"));
    // Application entries come before the others, so Delete Item in front shows that none was
    // offered. Here test.ifile is installed without a scheme that opens, and the myfile scheme
    // opens without test.myfile being installed: one half is not enough.
    EXPECT_EQ(menuTitles().front(), "Delete Item");
}

TEST_P(ExtensionOnBothDevices, ChoosingAnEntrySendsItsAction) {
    tap(rowTitled("notes.txt"));
    if (pad()) {
        // This test clicks by position instead of using chooseEntry(), so it also ties the place
        // of an entry to its action. With no applications installed, Copy Path is at index 1,
        // after Delete Item.
        auto list = popoverList();
        ASSERT_TRUE(list);
        auto copy = std::make_shared<NSIndexPath>(0, 1);  // "Copy Path"
        CGRect r = list->rectForRowAtIndexPath(copy);
        QTest::mouseClick(
            list->widget(), Qt::LeftButton, {},
            QPoint(int(r.origin.x + r.size.width / 2), int(r.origin.y + r.size.height / 2)));
        QApplication::processEvents();
        // Closed may mean that the controller no longer stores a popover, or that the stored one
        // is hidden. Both pass.
        EXPECT_FALSE(storedPopover() && storedPopover()->isPopoverVisible())
            << "the popover closes";
    } else {
        auto buttons = UIMenuController::sharedMenuController()->itemButtons();
        // Guards the access to the second button below.
        ASSERT_GE(buttons.size(), 2u);
        buttons[1]->click();
        QApplication::processEvents();
        EXPECT_FALSE(UIMenuController::sharedMenuController()->isMenuVisible());
    }
    // The vector must hold exactly one name, so an action sent twice fails as well.
    EXPECT_EQ(recorded, std::vector<std::string>{"quarvel_copyPath:"});
}

TEST_P(ExtensionOnBothDevices, EveryEntrySendsTheActionOfItsTitle) {
    // Without both applications the first two cases would find no entry to choose. Install Package
    // is left out of the table because it sends its action on a phone but runs inside the popover
    // on a pad.
    workspace->installed = {"test.ifile", "test.myfile"};
    workspace->opens = FakeWorkspace::onlySchemes({"ifile", "myfile"});
    const struct {
        const char* item;
        std::string entry;
        const char* action;
    } cases[] = {
        {"notes.txt", "Open in iFile", "quarvel_openIniFile:"},
        {"notes.txt", "Open in MyFile", "quarvel_openInMyFile:"},
        {"notes.txt", "Delete Item", "quarvel_deleteItem:"},
        {"notes.txt", "Copy Path", "quarvel_copyPath:"},
        {"notes.txt", pad() ? "Attach To Mail" : "Attach to Mail", "quarvel_attachToEmail:"},
        {"notes.txt", pad() ? "Upload To Dropbox" : "Upload to Dropbox",
         "quarvel_uploadToDropbox:"},
        {"photo.PNG", "Save to Library", "quarvel_saveToLibrary:"},
    };
    for (const auto& c : cases) {
        // The record is shared by all cases, so it is emptied to leave just the action of this
        // one.
        recorded.clear();
        tapAccessory(rowTitled(c.item));
        ASSERT_TRUE(chooseEntry(c.entry)) << c.entry;
        EXPECT_EQ(recorded, std::vector<std::string>{c.action}) << c.entry;
    }
    // Browsing is carried out, not recorded.
    recorded.clear();
    // quarvel_browseDirectory: is not among the replaced methods, so choosing Browse really
    // changes the query and leaves the record empty.
    tapAccessory(rowTitled("DCIM"));
    ASSERT_TRUE(chooseEntry("Browse"));
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(model->queryString(), device.path("var/mobile/Media/DCIM"));
}

TEST_P(ExtensionOnBothDevices, TheControllerTakesExactlyTheNineActionsFromTheEditMenu) {
    // The nine are the eight recorded actions and quarvel_browseDirectory:. The edit menu asks
    // this method whether an item applies, so a wrong answer would hide an entry or let a foreign
    // one in. The sender is passed as null.
    const SEL canPerform = selector<"canPerformAction:withSender:">();
    for (const char* action :
         {"quarvel_deleteItem:", "quarvel_openIniFile:", "quarvel_openInMyFile:",
          "quarvel_saveToLibrary:", "quarvel_attachToEmail:", "quarvel_browseDirectory:",
          "quarvel_uploadToDropbox:", "quarvel_copyPath:", "quarvel_installDebianPackage:"})
        EXPECT_TRUE(msgSend<bool>(controller, canPerform, sel_registerName(action), id()))
            << action;
    // Methods the controller has, but no action of the menu; and an edit command it lacks.
    for (const char* other : {"showMenuAtIndexPath:", "mimeTypeForFileAtPath:",
                              "quarvel_setPopoverController:", "dismiss", "copy:"})
        EXPECT_FALSE(msgSend<bool>(controller, canPerform, sel_registerName(other), id())) << other;
    // The edit menu sends its actions to the first responder, so the controller has to be able to
    // become one.
    EXPECT_TRUE(msgSend<bool>(controller, selector<"canBecomeFirstResponder">()));
}

TEST_P(ExtensionOnBothDevices, RowsOfAnotherDomainKeepSpringBoardsHandling) {
    auto other = rowTitled("Other row", true);
    // This lands where a detail button would sit, although the row has none, and the next tap hits
    // the middle of the row.
    tapAccessory(other);
    tap(other);
    EXPECT_TRUE(menuTitles().empty());
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(model->queryString(), device.path("var/mobile/Media")) << "no browsing either";
}

TEST_P(ExtensionOnBothDevices, ASecondTapMakesTheMenuWorkOnTheNewResult) {
    tapAccessory(rowTitled("notes.txt"));
    // Nothing closes the first menu in between. A menu still built for notes.txt would end in the
    // upload entry, whereas Save to Library comes last for the picture.
    tapAccessory(rowTitled("photo.PNG"));
    auto titles = menuTitles();
    EXPECT_EQ(titles.back(), "Save to Library");
}

// Every TEST_P above runs twice, and idiomName() supplies the ending of the test name, as in
// ChoosingAnEntrySendsItsAction/Pad.
INSTANTIATE_TEST_SUITE_P(Idioms, ExtensionOnBothDevices,
                         ::testing::Values(UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad),
                         idiomName);

class ExtensionOnAPhone : public ExtensionScreen {
  protected:
    void SetUp() override {
        // Set before the base SetUp(), which creates the window and the controller, so that both
        // come into being under this idiom.
        setIdiom(UIUserInterfaceIdiomPhone);
        ExtensionScreen::SetUp();
    }
};

class ExtensionOnAPad : public ExtensionScreen {
  protected:
    void SetUp() override {
        setIdiom(UIUserInterfaceIdiomPad);
        ExtensionScreen::SetUp();
    }

    // Taps the row `title`, then the menu's "Install Package"; `whileRunning` runs from the
    // event loop once the console shows the tool's first line. Returns the popover once the
    // tool has ended (null when the entry is missing).
    std::shared_ptr<UIPopoverController> installFromPopover(const std::string& title,
                                                            std::function<void()> whileRunning) {
        tap(rowTitled(title));
        auto list = popoverList();
        auto titles = menuTitles();
        auto install = std::find(titles.begin(), titles.end(), "Install Package");
        // A missing entry is reported as a failure and returned as null, so callers must check the
        // result before they use the popover.
        if (!list || install == titles.end()) {
            ADD_FAILURE() << "no Install Package entry";
            return nullptr;
        }
        // The entry's position in the titles is also its row. For setup.DEB without applications
        // it is 4, after delete, copy, mail and upload.
        CGRect r = list->rectForRowAtIndexPath(
            std::make_shared<NSIndexPath>(0, int64_t(install - titles.begin())));
        // Held from before the click, because a dismissal clears the controller's reference and
        // the caller still wants to ask this popover whether it is visible.
        auto popover = storedPopover();
        // Once the tool has said it is installing, `whileRunning` runs and the tool may end.
        QTimer poll;
        // The timer has to be running before the click, since the click does not return while the
        // tool runs. Its handler borrows locals of this method by reference, which holds because
        // the timer is destroyed on return.
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto console = popoverConsole();
            auto output =
                console ? std::dynamic_pointer_cast<UITextView>(console->view()) : nullptr;
            const bool shown = output && output->text().find("installing") != std::string::npos;
            // Keeps polling until the first line appears, for at most 20 seconds.
            if (!shown && waited.elapsed() < 20000) return;
            // Stopped before `whileRunning` is called: that function handles events itself, for
            // instance in tapOutsidePopover(), and a timer still active could enter this handler
            // again.
            poll.stop();
            // Without the line the case fails, and the tool is still let go.
            if (shown)
                whileRunning();
            else
                ADD_FAILURE() << "the console never showed the tool's first line";
            // Written after `whileRunning` has returned, so the usual script, which loops until
            // this file exists, is still running during the checks.
            device.writeFile("var/root/finish", "");
        });
        poll.start(10);
        // The tap on the entry returns when the tool has ended.
        QTest::mouseClick(
            list->widget(), Qt::LeftButton, {},
            QPoint(int(r.origin.x + r.size.width / 2), int(r.origin.y + r.size.height / 2)));
        return popover;
    }

    // The console shown in the stored popover, or null.
    std::shared_ptr<UIViewController> popoverConsole() {
        // Any link of the chain may be missing. A null popover or a content controller of another
        // type gives a null navigation controller, and so a null result.
        auto popover = storedPopover();
        auto navigation = std::dynamic_pointer_cast<UINavigationController>(
            popover ? popover->contentViewController() : nullptr);
        return navigation ? navigation->topViewController() : nullptr;
    }
};

TEST_F(ExtensionOnAPhone, InstallPackageSendsItsAction) {
    // On a phone the install entry goes out like the other actions, so the recorder catches it and
    // no tool runs.
    tapAccessory(rowTitled("setup.DEB"));
    ASSERT_TRUE(chooseEntry("Install Package"));
    EXPECT_EQ(recorded, std::vector<std::string>{"quarvel_installDebianPackage:"});
}

TEST_F(ExtensionOnAPad, ATitleThatMatchesNoEntryClosesThePopoverAndSendsNothing) {
    // The pad compares with its own titles, letter case included.
    for (const char* title : {"Attach to Mail", "Upload to Dropbox", "copy path", "Rename"}) {
        // The previous title closed the popover, so each one starts by opening a new one.
        tap(rowTitled("notes.txt"));
        auto popover = storedPopover();
        ASSERT_TRUE(popover && popover->isPopoverVisible());
        // No row carries these titles, so the controller's selection method is called directly,
        // with a null table.
        msgSend(controller, selector<"tableView:didSelectButton:">(), id(), std::string(title));
        QApplication::processEvents();
        EXPECT_FALSE(popover->isPopoverVisible()) << title;
        EXPECT_TRUE(recorded.empty()) << title;
        EXPECT_EQ(model->queryString(), device.path("var/mobile/Media")) << title;
    }
}

TEST_F(ExtensionOnAPad, FourTitlesGiveAPopover400WideAndSevenRowsHigh) {
    tap(rowTitled("notes.txt"));
    auto popover = storedPopover();
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    // The height checked below is the one for four titles, so the count is settled first.
    ASSERT_EQ(menuTitles().size(), 4u);
    CGSize size = popover->popoverContentSize();
    EXPECT_DOUBLE_EQ(size.width, 400);
    // Four titles give the height of seven rows: at a row height of 44, for example, 308.
    EXPECT_DOUBLE_EQ(size.height, popoverList()->rowHeight() * 7);
    EXPECT_EQ(popover->arrowDirection(), UIPopoverArrowDirectionLeft);
    // Before the install entry there is no delegate: a tap outside closes it unasked.
    tapOutsidePopover();
    EXPECT_FALSE(popover->isPopoverVisible());
}

TEST_F(ExtensionOnAPad, WhileThePackageToolRunsATapOutsideLeavesThePopoverOpen) {
    // Filled in while the tool runs and checked after installFromPopover() has returned, when the
    // title has already changed to "Done".
    bool openDuringRun = false;
    std::string titleDuringRun;
    auto popover = installFromPopover("setup.DEB", [&] {
        tapOutsidePopover();
        openDuringRun = storedPopover()->isPopoverVisible();
        auto console = popoverConsole();
        titleDuringRun = console ? console->title() : "";
    });
    ASSERT_TRUE(popover);
    EXPECT_TRUE(openDuringRun);
    EXPECT_EQ(titleDuringRun, "Executing...");
    EXPECT_TRUE(recorded.empty()) << "on a pad the package installs in the popover, unsent";
    auto console = popoverConsole();
    ASSERT_TRUE(console);
    EXPECT_EQ(console->title(), "Done");
    auto output = std::dynamic_pointer_cast<UITextView>(console->view());
    ASSERT_TRUE(output);
    // The script echoes its first argument, so this also proves that the full path was handed
    // over. The line "done" follows once the finish file exists.
    EXPECT_EQ(output->text(),
              "installing " + device.path("var/mobile/Media/setup.DEB") + "\ndone\n");
    // The same tap that had no effect during the run closes the popover now that the tool has
    // ended.
    tapOutsidePopover();
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_FALSE(storedPopover()) << "the dismissal clears the stored popover";
}

TEST_F(ExtensionOnAPad, ARunawayToolInThePopoverIsStoppedAfterAskingAndThePopoverThenCloses) {
    // An installer that never ends keeps the popover open until the user stops it.
    const std::string tool = device.writeFile("usr/libexec/quarvel/installpackage",
                                              "#!/bin/sh\necho \"installing $1\"\n"
                                              "while :; do sleep 0.05; done\n");
    chmod(tool.c_str(), 0755);
    bool openAfterOutsideTap = false, openWhileAsked = false;
    auto popover = installFromPopover("setup.DEB", [&] {
        tapOutsidePopover();
        openAfterOutsideTap = storedPopover()->isPopoverVisible();
        auto console = popoverConsole();
        // A fatal check in here leaves just this function and not the test, so the flags keep
        // their initial false and fail the checks further down.
        ASSERT_TRUE(console);
        auto stop = console->navigationItem()->leftBarButtonItem();
        ASSERT_TRUE(stop && stop->button());
        QTest::mouseClick(stop->button(), Qt::LeftButton);
        // Pressing the stop button only raises a question. The tool ends after the button at index
        // 1 is pressed, and the popover has to stay open in the meantime.
        auto alert = UIAlertView::visibleAlert();
        ASSERT_TRUE(alert);
        openWhileAsked = storedPopover()->isPopoverVisible();
        QTest::mouseClick(alert->buttonAtIndex(1), Qt::LeftButton);
    });
    ASSERT_TRUE(popover);
    EXPECT_TRUE(openAfterOutsideTap);
    EXPECT_TRUE(openWhileAsked);
    auto console = popoverConsole();
    ASSERT_TRUE(console);
    EXPECT_EQ(console->title(), "Done");
    auto output = std::dynamic_pointer_cast<UITextView>(console->view());
    ASSERT_TRUE(output);
    // The output from before the stop is kept, and "[stopped]" stands where the usual script would
    // print "done".
    EXPECT_EQ(output->text(),
              "installing " + device.path("var/mobile/Media/setup.DEB") + "\n[stopped]\n");
    tapOutsidePopover();
    EXPECT_FALSE(popover->isPopoverVisible()) << "once stopped, the popover closes";
}
