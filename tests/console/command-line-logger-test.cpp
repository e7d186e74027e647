// The console with real child processes, in a real navigation controller on screen.

#include "extension/command_line_logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

#include "platform/foundation/objects/task.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/test_application.h"

namespace {

class Console : public DeviceRootTest {
  protected:
    void SetUp() override {
        testApplication<QApplication>();
        UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPhone);
        device.makeDirectory("var/root");
        window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
        root = std::make_shared<UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        showConsole();
    }
    void TearDown() override { window.reset(); }

    // Presents the console in a navigation controller, as the install action does.
    void showConsole() {
        logger = std::make_shared<CommandLineLogger>();
        navigation = std::make_shared<UINavigationController>(logger);
        bool shown = false;
        root->presentViewControllerAnimatedCompletion(navigation, false, [&] { shown = true; });
        while (!shown) QApplication::processEvents();
    }

    std::string text() const { return logger->outputView()->text(); }

    // Runs `argv` through the console while `whileRunning` samples the screen once.
    void run(const std::string& path, std::vector<std::string> args,
             std::function<void()> whileRunning = {}) {
        if (whileRunning) QTimer::singleShot(50, whileRunning);
        logger->executeShellCommandAtPathWithArguments(path, args);
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<CommandLineLogger> logger;
    std::shared_ptr<UINavigationController> navigation;
};

}  // namespace

TEST_F(Console, ShowsBothStreamsInOneViewAndTheStatesOfARun) {
    auto close = logger->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->title(), "Close");
    EXPECT_FALSE(close->isEnabled()) << "nothing has run yet";
    EXPECT_EQ(logger->title(), "Command Line Output");

    std::string titleDuringRun;
    bool executingDuringRun = false, closeEnabledDuringRun = true;
    run("/bin/sh", {"-c", "echo out; echo err >&2; sleep 0.3; echo later"}, [&] {
        titleDuringRun = logger->title();
        executingDuringRun = logger->isExecuting();
        closeEnabledDuringRun = close->isEnabled();
    });
    EXPECT_EQ(titleDuringRun, "Executing...");
    EXPECT_TRUE(executingDuringRun);
    EXPECT_FALSE(closeEnabledDuringRun);

    EXPECT_NE(text().find("out\n"), std::string::npos) << text();
    EXPECT_NE(text().find("err\n"), std::string::npos) << text();
    EXPECT_NE(text().find("later\n"), std::string::npos) << text();
    EXPECT_EQ(text().size(), std::string("out\nerr\nlater\n").size());
    EXPECT_EQ(logger->title(), "Done");
    EXPECT_FALSE(logger->isExecuting());
    EXPECT_TRUE(close->isEnabled());
}

TEST_F(Console, AToolThatPrintsNothingOrFailsEndsAsDone) {
    run("/bin/true", {});
    EXPECT_EQ(text(), "");
    EXPECT_EQ(logger->title(), "Done");
    run("/bin/sh", {"-c", "echo broken >&2; exit 3"});
    EXPECT_EQ(text(), "broken\n");
    EXPECT_EQ(logger->title(), "Done");
    EXPECT_EQ(logger->task()->terminationStatus(), 3);
}

TEST_F(Console, HandsEachArgumentOverUnchangedAndRunsInTheDevicesRootHome) {
    run("/usr/bin/printf", {"[%s]", "/var/mobile/My\\ Files/a b.deb", "$(id)"});
    EXPECT_EQ(text(), "[/var/mobile/My\\ Files/a b.deb][$(id)]");
    logger->clearText();
    run("/bin/pwd", {});
    EXPECT_EQ(text(), device.path("var/root") + "\n");
}

TEST_F(Console, ASecondRunFollowsTheFirstsOutput) {
    run("/bin/echo", {"first"});
    run("/bin/echo", {"second"});
    EXPECT_EQ(text(), "first\nsecond\n");
}

TEST_F(Console, APathThatIsNoExecutableEndsTheRunWithTheErrorLine) {
    std::string plain = device.writeFile("plain.sh", "#!/bin/sh\necho hi\n");
    for (const std::string& path : {plain, device.path("missing"), device.root()}) {
        logger->clearText();
        run(path, {});
        EXPECT_EQ(text(), "Error File not found at Path: " + path);
        EXPECT_FALSE(logger->isExecuting()) << "the console can be closed";
        EXPECT_TRUE(logger->navigationItem()->rightBarButtonItem()->isEnabled());
    }
}

TEST_F(Console, BytesAboveAsciiShowAsReplacementCharacters) {
    run("/usr/bin/printf", {"caf\\351 ok\\n"});
    EXPECT_EQ(text(), "caf\xEF\xBF\xBD ok\n");
}

TEST_F(Console, LosesNothingOfTenMegabytes) {
    // 80-character lines, as a tool's log has them.
    const std::string line(79, 'x');
    run("/bin/sh", {"-c", "yes " + line + " | head -c 10000000; echo tail >&2"});
    const std::string shown = text();
    EXPECT_EQ(shown.size(), 10000000u + 5);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 'x'), 10000000 - 10000000 / 80);
    EXPECT_NE(shown.find("tail\n"), std::string::npos);
}

TEST_F(Console, DisappearingClearsTheOutputAndTitleAndCloseDismisses) {
    run("/bin/echo", {"something"});
    ASSERT_EQ(text(), "something\n");
    ASSERT_TRUE(root->presentedViewController());
    auto close = logger->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(close->button());
    close->button()->click();
    for (int i = 0; i < 50 && root->presentedViewController(); ++i) QApplication::processEvents();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(text(), "");
    EXPECT_EQ(logger->title(), "Command Line Output");
}

TEST_F(Console, OnAPadThereIsNoCloseButton) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    auto padLogger = std::make_shared<CommandLineLogger>();
    padLogger->view();
    EXPECT_FALSE(padLogger->navigationItem()->rightBarButtonItem());
    EXPECT_EQ(padLogger->title(), "Command Line Output");
    EXPECT_EQ(padLogger->supportedInterfaceOrientations(), 30u);
}
