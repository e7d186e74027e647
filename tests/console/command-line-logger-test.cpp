// The console with real child processes, in a real navigation controller on screen.

#include "extension/command_line_logger.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/foundation/objects/task.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/test_application.h"

namespace {

class Console : public DeviceRootTest {
  protected:
    void SetUp() override {
        // A QApplication has to exist before the first widget is made.
        testApplication<QApplication>();
        UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPhone);
        // The console starts its tools in this folder; without it they fail to start, as a test
        // below shows.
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
        // The completion writes to a local variable by reference, so the loop below must see it
        // run before this method returns.
        root->presentViewControllerAnimatedCompletion(navigation, false, [&] { shown = true; });
        while (!shown) QApplication::processEvents();
    }

    std::string text() const { return logger->outputView()->text(); }

    // Runs the event loop until `done` answers true or `limitMs` have passed.
    static void waitFor(const std::function<bool()>& done, int limitMs = 5000) {
        // A timeout is not reported, so the caller checks the condition again afterwards. With a
        // `done` that answers false throughout, this is a plain pause that keeps events flowing.
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < limitMs)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Runs `argv` through the console while `whileRunning` samples the screen once.
    void run(const std::string& path, std::vector<std::string> args,
             std::function<void()> whileRunning = {}) {
        // The call below returns when the tool has ended and turns the event loop meanwhile. The
        // timer must be set before it, and the tool has to last longer than 50 ms for the sample
        // to fall within the run.
        if (whileRunning) QTimer::singleShot(50, whileRunning);
        logger->executeShellCommandAtPathWithArguments(path, args);
    }

    // Clicks button `index` of the alert shown now. Without one the case fails and the run is
    // killed: its tool would otherwise loop, and the test wait, for ever.
    bool clickAlertButton(int64_t index) {
        auto alert = UIAlertView::visibleAlert();
        QAbstractButton* button = alert ? alert->buttonAtIndex(index) : nullptr;
        if (!button) {
            ADD_FAILURE() << "no alert with a button " << index;
            if (auto task = logger->task()) task->signalAll(SIGKILL);
            return false;
        }
        button->click();
        return true;
    }

    // Chooses Stop in the bar and confirms it.
    void stopFromTheBar() {
        auto stop = logger->navigationItem()->leftBarButtonItem();
        ASSERT_TRUE(stop && stop->button());
        stop->button()->click();
        clickAlertButton(1);
    }

    // The numbers of the output's lines "pid N".
    std::vector<pid_t> pidsShown() const {
        std::vector<pid_t> pids;
        std::istringstream lines(text());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("pid ", 0) == 0) pids.push_back(pid_t(std::stol(line.substr(4))));
        return pids;
    }

    // Runs the event loop (where the console's timers fire) until each of `pids` has ended, as
    // its process descriptor tells, or `limitMs` have passed; those still alive then are killed
    // and returned.
    static std::vector<pid_t> survivors(const std::vector<pid_t>& pids, int limitMs = 30000) {
        std::vector<pollfd> watched;
        std::vector<pid_t> watchedPids;
        for (pid_t pid : pids) {
            const int fd = int(syscall(SYS_pidfd_open, pid, 0));
            if (fd < 0) continue;  // gone already
            watched.push_back({fd, POLLIN, 0});
            watchedPids.push_back(pid);
        }
        const auto allEnded = [&] {
            return poll(watched.data(), watched.size(), 0) == int(watched.size());
        };
        waitFor(allEnded, limitMs);
        std::vector<pid_t> alive;
        poll(watched.data(), watched.size(), 0);
        for (size_t i = 0; i < watched.size(); ++i) {
            if (!(watched[i].revents & POLLIN)) {
                alive.push_back(watchedPids[i]);
                syscall(SYS_pidfd_send_signal, watched[i].fd, SIGKILL, nullptr, 0);
            }
            close(watched[i].fd);
        }
        return alive;
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<CommandLineLogger> logger;
    std::shared_ptr<UINavigationController> navigation;
};

}  // namespace

TEST_F(Console, AConsoleClosedWhileItsLastLineWaitsForTheFrameLeavesNothingToRun) {
    // The end line goes in at the next frame; the console and its window go before that.
    run("/bin/sh", {"-c", "exit 3"});
    ASSERT_EQ(logger->title(), "Done");
    ASSERT_FALSE(logger->outputView()->isShowingAllText()) << "the end line waits";
    logger.reset();
    navigation.reset();
    root.reset();
    window.reset();
    // Due after that frame, so the frame's timer has had its turn.
    bool later = false;
    QTimer::singleShot(100, [&] { later = true; });
    waitFor([&] { return later; });
    EXPECT_TRUE(later);
}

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
    // Read before text(), which puts what waits for the next frame in at once.
    EXPECT_TRUE(logger->outputView()->isShowingAllText()) << "Done before the output is shown";

    EXPECT_NE(text().find("out\n"), std::string::npos) << text();
    EXPECT_NE(text().find("err\n"), std::string::npos) << text();
    EXPECT_NE(text().find("later\n"), std::string::npos) << text();
    EXPECT_EQ(text().size(), std::string("out\nerr\nlater\n").size());
    EXPECT_EQ(logger->title(), "Done");
    EXPECT_FALSE(logger->isExecuting());
    EXPECT_TRUE(close->isEnabled());
}

TEST_F(Console, EveryEndIsDoneAndTheLastLineTellsAnEndThatWasNoSuccess) {
    const struct {
        const char* script;
        std::string text;
    } cases[] = {
        {"true", ""},
        {"echo fine", "fine\n"},
        {"echo broken >&2; exit 3", "broken\n[exit status 3]\n"},
        {"printf partial; exit 1", "partial\n[exit status 1]\n"},
        {"echo going; kill -KILL $$", "going\n[ended by signal 9: Killed]\n"},
        {"kill -TERM $$", "[ended by signal 15: Terminated]\n"},
    };
    for (const auto& c : cases) {
        logger->clearText();
        run("/bin/sh", {"-c", c.script});
        EXPECT_EQ(text(), c.text) << c.script;
        EXPECT_EQ(logger->title(), "Done") << c.script;
    }
}

TEST_F(Console, CloseStaysDisabledWhileASecondRunRunsInTheSameConsole) {
    auto close = logger->navigationItem()->rightBarButtonItem();
    run("/bin/echo", {"first"});
    ASSERT_TRUE(close->isEnabled()) << "the first run has ended";
    const std::string flag = device.path("second-may-end");
    bool closeEnabledDuringSecond = true, executingDuringSecond = false;
    run("/bin/sh", {"-c", "echo second; while [ ! -e \"$1\" ]; do sleep 0.02; done", "sh", flag},
        [&] {
            waitFor([&] { return text().find("second\n") != std::string::npos; });
            closeEnabledDuringSecond = close->isEnabled();
            executingDuringSecond = logger->isExecuting();
            device.writeFile("second-may-end");
        });
    EXPECT_TRUE(executingDuringSecond);
    EXPECT_FALSE(closeEnabledDuringSecond);
    EXPECT_TRUE(close->isEnabled());
    EXPECT_EQ(text(), "first\nsecond\n");
}

TEST_F(Console, HandsEachArgumentOverUnchangedAndRunsInTheDevicesRootHome) {
    // `printf` applies its format again for each further argument, so every argument gets its own
    // brackets. The backslash and `$(id)` would come out changed if a shell had read them.
    run("/usr/bin/printf", {"[%s]", "/var/mobile/My\\ Files/a b.deb", "$(id)"});
    EXPECT_EQ(text(), "[/var/mobile/My\\ Files/a b.deb][$(id)]");
    logger->clearText();
    // Bytes that are not UTF-8 arrive as they are (shown here in hexadecimal).
    run("/bin/sh",
        {"-c", "printf %s \"$1\" | od -An -v -tx1 | tr -d ' \\n'", "sh", "pkg\xFF caf\xE9.deb"});
    // The word `sh` fills $0, which makes the name $1. Its bytes read 70 6b 67 for "pkg", then ff
    // and 20; a detour through UTF-8 text would have put efbfbd in place of ff.
    EXPECT_EQ(text(), "706b67ff20636166e92e646562");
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
    // A file not made executable, a missing path and a directory: all three end in the same line,
    // which has no line break after it.
    for (const std::string& path : {plain, device.path("missing"), device.root()}) {
        logger->clearText();
        run(path, {});
        EXPECT_EQ(text(), "Error File not found at Path: " + path);
        EXPECT_FALSE(logger->isExecuting()) << "the console can be closed";
        EXPECT_TRUE(logger->navigationItem()->rightBarButtonItem()->isEnabled());
    }
}

TEST_F(Console, AToolThatExistsButCannotStartSaysWhyAndTheRunEnds) {
    // The content has neither "#!" nor the mark of a known program format. The execute permission
    // takes it past the check of the test above, so the failure comes from the kernel's attempt to
    // start it.
    const std::string garbage = device.writeFile("garbage", "\x01\x02 no program\n");
    chmod(garbage.c_str(), 0755);
    const struct {
        const char* name;
        std::string tool;
        bool removeHome;
        std::string text;
    } cases[] = {
        {"its working directory is missing", "/bin/echo", true,
         "Error Cannot start /bin/echo: the working directory " + device.path("var/root") +
             ": No such file or directory"},
        {"the kernel refuses it", garbage, false,
         "Error Cannot start " + garbage + ": Exec format error"},
    };
    for (const auto& c : cases) {
        // `rmdir` takes only an empty folder, which this one is. It is made again at the end of
        // each pass, so the second case meets just its own obstacle.
        if (c.removeHome) rmdir(device.path("var/root").c_str());
        logger->clearText();
        run(c.tool, {});
        EXPECT_EQ(text(), c.text) << c.name;
        EXPECT_EQ(logger->title(), "Done") << c.name;
        EXPECT_FALSE(logger->isExecuting()) << c.name;
        EXPECT_TRUE(logger->navigationItem()->rightBarButtonItem()->isEnabled()) << c.name;
        device.makeDirectory("var/root");
    }
}

TEST_F(Console, WhatAChildOfTheToolWritesAfterTheToolEndsStillShows) {
    // The background part inherits the tool's output pipes and holds them open after the shell has
    // exited. The run must end with the process, not with the end of the pipes, yet reading has to
    // go on.
    run("/bin/sh", {"-c", "(sleep 0.3; echo late; sleep 0.1; echo late-err >&2) & echo early"});
    EXPECT_EQ(logger->title(), "Done") << "the run ends with the tool";
    EXPECT_EQ(text().find("late"), std::string::npos);
    // Waits for the full length, 6 + 5 + 9 = 20 bytes, before the exact comparison.
    waitFor([&] { return text().size() == std::string("early\nlate\nlate-err\n").size(); });
    EXPECT_EQ(text(), "early\nlate\nlate-err\n");
}

TEST_F(Console, NothingIsLostWhenTheToolIsKilledWhileABackgroundWriterWrites) {
    // The tool kills itself at once; the writer it left goes on for 20000 lines.
    run("/bin/sh", {"-c", "seq 1 20000 & kill -9 $$"});
    EXPECT_EQ(logger->title(), "Done");
    waitFor([&] { return text().ends_with("\n20000\n"); });
    std::string expected;
    for (int i = 1; i <= 20000; ++i) expected += std::to_string(i) + "\n";
    // The run's end line comes where the tool ended, on a line of its own, amid the numbers.
    const std::string shown = text(), end = "[ended by signal 9: Killed]\n";
    const size_t at = shown.find(end);
    ASSERT_NE(at, std::string::npos) << shown.substr(0, 200);
    const std::string without = shown.substr(0, at) + shown.substr(at + end.size());
    const std::string withoutBreak =
        at > 0 ? shown.substr(0, at - 1) + shown.substr(at + end.size()) : without;
    EXPECT_TRUE(without == expected || withoutBreak == expected);
}

TEST_F(Console, ClosingTheConsoleStopsShowingWhatALeftoverChildWrites) {
    run("/bin/sh", {"-c", "(sleep 0.3; echo late) & echo early"});
    // Closing clears the text, so anything found at the end was written after the console had
    // gone. The pause of 600 ms below outlasts the child's 300 ms.
    logger->navigationItem()->rightBarButtonItem()->button()->click();
    for (int i = 0; i < 50 && root->presentedViewController(); ++i) QApplication::processEvents();
    ASSERT_FALSE(root->presentedViewController());
    waitFor([] { return false; }, 600);
    EXPECT_EQ(text(), "");
}

TEST_F(Console, StopAsksFirstThenEndsTheToolAndWhatItStartedOnAPhoneAndAPad) {
    // The tool and a child it started each say when they are asked to end.
    const std::string tool =
        "(trap 'echo child stopping; exit 0' TERM; while :; do sleep 0.05; done) & "
        "trap 'echo tool stopping; wait; exit 0' TERM; echo started; "
        "while :; do sleep 0.05; done";
    for (auto idiom : {UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad}) {
        SCOPED_TRACE(idiom == UIUserInterfaceIdiomPad ? "pad" : "phone");
        UIDevice::currentDevice()->setUserInterfaceIdiom(idiom);
        root->dismissViewControllerAnimatedCompletion(false, nullptr);
        showConsole();
        EXPECT_FALSE(logger->navigationItem()->leftBarButtonItem()) << "nothing runs yet";
        bool stillRunningAfterCancel = false, closeShownDuringRun = false,
             closeEnabledDuringRun = false;
        std::string question;
        run("/bin/sh", {"-c", tool}, [&] {
            auto stop = logger->navigationItem()->leftBarButtonItem();
            ASSERT_TRUE(stop && stop->button());
            EXPECT_EQ(stop->title(), "Stop");
            if (auto close = logger->navigationItem()->rightBarButtonItem()) {
                closeShownDuringRun = true;
                closeEnabledDuringRun = close->isEnabled();
            }
            stop->button()->click();
            auto alert = UIAlertView::visibleAlert();
            ASSERT_TRUE(alert);
            question = alert->title() + ": " + alert->message();
            if (!clickAlertButton(alert->cancelButtonIndex())) return;
            waitFor([] { return false; }, 200);
            stillRunningAfterCancel = logger->isExecuting();
            stop->button()->click();
            alert = UIAlertView::visibleAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->buttonTitleAtIndex(1), "Stop");
            clickAlertButton(1);
        });
        EXPECT_EQ(question, "Stop: Stop sh and everything it started?");
        EXPECT_TRUE(stillRunningAfterCancel) << "Cancel leaves the tool running";
        EXPECT_EQ(closeShownDuringRun, idiom == UIUserInterfaceIdiomPhone);
        EXPECT_FALSE(closeEnabledDuringRun);
        EXPECT_EQ(logger->title(), "Done");
        EXPECT_FALSE(logger->isExecuting());
        EXPECT_FALSE(logger->navigationItem()->leftBarButtonItem()) << "nothing left to stop";
        waitFor([&] { return text().find("child stopping\n") != std::string::npos; });
        EXPECT_EQ(text().rfind("started\n", 0), 0u) << "what it printed stays";
        EXPECT_NE(text().find("tool stopping\n"), std::string::npos) << text();
        EXPECT_NE(text().find("child stopping\n"), std::string::npos) << text();
        EXPECT_TRUE(text().ends_with("[stopped]\n")) << text();
    }
}

TEST_F(Console, StopEndsEverythingTheToolStartedWhereverItWent) {
    // Each tool has a process say "pid N" once it has left the tool's group one way or another
    // (or ignores SIGTERM), and says "ready"; Stop comes once both are shown. The processes
    // would otherwise outlive the run by far.
    const struct {
        const char* name;
        std::string script;
    } cases[] = {
        {"a child that called setsid", "setsid sh -c 'echo pid $$; exec sleep 1000' &"},
        {"a child in a process group of its own",
         "perl -e '$| = 1; setpgrp(0, 0); print \"pid $$\\n\"; sleep 1000' &"},
        {"a daemon started with setsid -f", "setsid -f sh -c 'echo pid $$; exec sleep 1000'"},
        {"a child started from the tool's TERM trap",
         "trap 'setsid sleep 1000 & echo pid $!; exit 0' TERM; echo pid $$"},
        {"a child that ignores SIGTERM", "sh -c 'trap \"\" TERM; echo pid $$; exec sleep 1000' &"},
        {"a tool that ignores SIGTERM", "trap '' TERM; echo pid $$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logger->clearText();
        const std::string tool = c.script + "\necho ready; while :; do sleep 0.05; done";
        size_t announced = 0;
        // Stop's SIGKILL is due three seconds after its SIGTERM; a run that outlasts it by far
        // fails here and is killed, instead of waiting for ever.
        QTimer overdue;
        overdue.setSingleShot(true);
        QObject::connect(&overdue, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the run goes on long after Stop";
            logger->task()->signalAll(SIGKILL);
        });
        run("/bin/sh", {"-c", tool}, [&] {
            overdue.start(30000);
            waitFor(
                [&] { return text().find("ready\n") != std::string::npos && !pidsShown().empty(); },
                20000);
            announced = pidsShown().size();
            stopFromTheBar();
        });
        overdue.stop();
        EXPECT_GE(announced, 1u) << text();
        EXPECT_EQ(logger->title(), "Done");
        EXPECT_TRUE(text().ends_with("[stopped]\n")) << text();
        const auto pids = pidsShown();
        EXPECT_FALSE(pids.empty()) << text();
        EXPECT_EQ(survivors(pids), std::vector<pid_t>{}) << text();
    }
}

TEST_F(Console, StopEndsThePackageInstallerAndDpkgWhereSignalsCannotReachThem) {
    // Through pkexec the installer runs as root, out of reach of the supervisor's signals: here
    // every one of them fails as it would then, so only the end of standard input can stop it.
    // A dpkg on the PATH plays the real one: it starts a child, and one of them ignores SIGTERM.
    NSTask::setSignalsRefusedForTesting(true);
    struct Restore {
        std::string path = std::getenv("PATH");
        ~Restore() {
            NSTask::setSignalsRefusedForTesting(false);
            setenv("PATH", path.c_str(), 1);
        }
    } restore;
    const std::string bin = device.makeDirectory("test-bin");
    setenv("PATH", (bin + ":" + restore.path).c_str(), 1);
    const std::string package = device.writeFile("var/mobile/Media/tiny.deb", "a package");
    // The device's pkexec grants the request: only through it does the tool get the socket.
    const std::string pkexec = device.writeFile("usr/bin/pkexec", "#!/bin/sh\nexec \"$@\"\n");
    chmod(pkexec.c_str(), 0755);
    const struct {
        const char* name;
        const char* dpkg;
        const char* child;
    } cases[] = {
        {"dpkg and a child it started", "", ""},
        {"a dpkg that ignores SIGTERM, which gets SIGKILL after the grace", "trap '' TERM\n", ""},
        {"a child that ignores SIGTERM, which goes with dpkg's group once dpkg has ended", "",
         "trap \"\" TERM; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.writeFile("test-bin/dpkg", std::string("#!/bin/sh\n") + c.dpkg + "sh -c '" +
                                              c.child +
                                              "echo pid $$; exec sleep 1000' &\n"
                                              "echo pid $$; echo ready\n"
                                              "while :; do sleep 0.05; done\n");
        chmod((bin + "/dpkg").c_str(), 0755);
        logger->clearText();
        // The signals cannot end a run that goes on: this ends it, and fails.
        QTimer overdue;
        overdue.setSingleShot(true);
        QObject::connect(&overdue, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the run goes on long after Stop";
            for (pid_t pid : pidsShown()) kill(pid, SIGKILL);
            kill(logger->task()->processIdentifier(), SIGKILL);
        });
        run(INSTALLPACKAGE_PATH, {package}, [&] {
            overdue.start(30000);
            waitFor(
                [&] {
                    return text().find("ready\n") != std::string::npos && pidsShown().size() == 2;
                },
                20000);
            stopFromTheBar();
        });
        overdue.stop();
        EXPECT_EQ(logger->title(), "Done");
        EXPECT_EQ(text().rfind("Installing " + package + "...\n", 0), 0u) << text();
        EXPECT_TRUE(text().ends_with("[stopped]\n")) << text();
        const auto pids = pidsShown();
        EXPECT_EQ(pids.size(), 2u) << text();
        EXPECT_EQ(survivors(pids), std::vector<pid_t>{}) << text();
    }
}

TEST_F(Console, ARunningToolIsDrawnWithItsStopButtonAndLongLinesWrapped) {
    // A line, a line of 600 characters and progress ended by carriage returns, then a wait.
    const std::string tool =
        "echo 'Selecting previously unselected package hello.'; "
        "head -c 450 /dev/zero | base64 -w0; echo; "
        "printf 'Unpacking 10%%\\rUnpacking 60%%\\rUnpacking 100%%\\n'; sleep 30";
    QImage shot;
    QRect stopPlace;
    run("/bin/sh", {"-c", tool}, [&] {
        waitFor([&] { return text().find("100%") != std::string::npos; });
        shot = window->widget()->grab().toImage();
        auto stop = logger->navigationItem()->leftBarButtonItem();
        ASSERT_TRUE(stop && stop->button());
        QWidget* button = stop->button();
        stopPlace = QRect(button->mapTo(window->widget(), QPoint(0, 0)), button->size());
        logger->task()->signalAll(SIGKILL);
    });
    ASSERT_FALSE(shot.isNull());
    const QString directory = QString(QUARVEL_BINARY_DIR) + "/screenshots";
    ASSERT_TRUE(QDir().mkpath(directory));
    ASSERT_TRUE(shot.save(directory + "/console-phone-running.png", "PNG"));

    EXPECT_EQ(shot.size(), QSize(320, 568));
    EXPECT_LT(stopPlace.right(), 160) << "Stop sits at the left of the bar";
    EXPECT_LT(stopPlace.bottom(), 44);
    // White text on black under the bar, with the long line wrapped over many rows: every
    // tenth row of pixels down to the middle of the screen carries text.
    int rowsWithText = 0, sampled = 0;
    for (int y = 50; y < 284; y += 10, ++sampled) {
        int white = 0;
        for (int x = 0; x < 320; ++x) white += shot.pixelColor(x, y).lightness() > 200;
        rowsWithText += white > 0;
    }
    EXPECT_GT(rowsWithText, sampled / 2);
    EXPECT_EQ(shot.pixelColor(5, 560).lightness(), 0) << "the background is black";
}

TEST_F(Console, BytesAboveAsciiShowAsReplacementCharacters) {
    // `printf` turns the octal \351 into the single byte E9. Followed by a blank it is not valid
    // UTF-8, so it shows as U+FFFD, the three bytes EF BF BD.
    run("/usr/bin/printf", {"caf\\351 ok\\n"});
    EXPECT_EQ(text(), "caf\xEF\xBF\xBD ok\n");
}

TEST_F(Console, LosesNothingOfTenMegabytes) {
    // 80-character lines, as a tool's log has them.
    const std::string line(79, 'x');
    // With its line break a line has 80 bytes, so ten million bytes are 125000 lines and hold
    // 9875000 times 'x'. "tail" adds 5 bytes and comes by the other stream, so its place in the
    // text is left open.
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
    // The dismissal takes effect in the event loop; 50 passes are the limit, so a console that
    // stays open fails the test instead of hanging it.
    for (int i = 0; i < 50 && root->presentedViewController(); ++i) QApplication::processEvents();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_EQ(text(), "");
    EXPECT_EQ(logger->title(), "Command Line Output");
}

TEST_F(Console, OnAPadThereIsNoCloseButton) {
    UIDevice::currentDevice()->setUserInterfaceIdiom(UIUserInterfaceIdiomPad);
    auto padLogger = std::make_shared<CommandLineLogger>();
    // Nothing presents this console, so asking for its view is what loads it and sets up its bar
    // and title.
    padLogger->view();
    EXPECT_FALSE(padLogger->navigationItem()->rightBarButtonItem());
    EXPECT_EQ(padLogger->title(), "Command Line Output");
    // 30 is 2 + 4 + 8 + 16, UIKit's mask for all four orientations.
    EXPECT_EQ(padLogger->supportedInterfaceOrientations(), 30u);
}

TEST_F(Console, OnlyAToolRunThroughPkexecGetsTheStopSocketAsItsInput) {
    // Started directly the tool is the user's, Stop's signals reach it, and its standard input
    // stays the host's; through pkexec it is root, and the socket is how Stop reaches it.
    const std::string pkexec = device.path("usr/bin/pkexec");
    for (const bool throughPkexec : {false, true}) {
        std::filesystem::remove(pkexec);
        if (throughPkexec) {
            device.writeFile("usr/bin/pkexec", "#!/bin/sh\nexec \"$@\"\n");
            chmod(pkexec.c_str(), 0755);
        }
        logger->clearText();
        run("/bin/sh", {"-c", "if [ -S /dev/stdin ]; then echo socket; else echo host; fi"});
        EXPECT_EQ(text(), throughPkexec ? "socket\n" : "host\n") << throughPkexec;
    }
}

TEST_F(Console, ARefusalOfRootRightsIsToldInWordsAndStopNamesTheToolNotPkexec) {
    // The device's pkexec is what the console starts the tool through; this one plays polkit.
    const std::string pkexec = device.path("usr/bin/pkexec");
    const struct {
        const char* label;
        const char* pkexec;  // none: no pkexec, the tool starts directly
        std::string text;
    } cases[] = {
        {"a dismissed request, in pkexec's words",
         "echo 'Error executing command as another user: Request dismissed' >&2; exit 126",
         "Error executing command as another user: Request dismissed\n"
         "[not authorised: exit status 126]\n"},
        {"nobody to ask", "exit 127", "[not authorised: exit status 127]\n"},
        {"a tool's own 126 without pkexec", nullptr, "[exit status 126]\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(pkexec);
        if (c.pkexec) {
            device.writeFile("usr/bin/pkexec", std::string("#!/bin/sh\n") + c.pkexec + "\n");
            chmod(pkexec.c_str(), 0755);
        }
        logger->clearText();
        run("/bin/sh", {"-c", "exit 126"});
        EXPECT_EQ(text(), c.text) << c.label;
        EXPECT_EQ(logger->title(), "Done") << c.label;
    }

    // Granted: the tool runs, and Stop asks about the tool itself.
    device.writeFile("usr/bin/pkexec", "#!/bin/sh\nexec \"$@\"\n");
    chmod(pkexec.c_str(), 0755);
    logger->clearText();
    std::string question;
    run("/bin/sh", {"-c", "echo started; while :; do sleep 0.05; done"}, [&] {
        waitFor([&] { return text() == "started\n"; }, 20000);
        auto stop = logger->navigationItem()->leftBarButtonItem();
        ASSERT_TRUE(stop && stop->button());
        stop->button()->click();
        auto alert = UIAlertView::visibleAlert();
        ASSERT_TRUE(alert);
        question = alert->message();
        clickAlertButton(1);
    });
    EXPECT_EQ(question, "Stop sh and everything it started?");
    EXPECT_EQ(text(), "started\n[stopped]\n");
}
