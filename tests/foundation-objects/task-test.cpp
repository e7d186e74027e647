/*
 * These tests start real programs, mostly /bin/sh scripts, and check what comes back: output
 * bytes, exit status or signal, launch errors, and which processes a stop reaches. Most go through
 * StreamReader, which launches a task, then turns the run loop while notifications feed the two
 * streams into strings and record the end of the program. Others drive NSTask directly, or call
 * runTaskToEnd, which hands one TaskEnd to a callback. All of them depend on the event loop being
 * turned after the launch, since output and endings are delivered from it. Several scripts use a
 * pipe, a fifo or a short sleep to fix the order of events.
 */
#include "platform/foundation/objects/task.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <optional>
#include <sstream>

#include "platform/foundation/objects/notification_center.h"
#include "platform/foundation/objects/run_loop.h"
#include "tests/foundation-objects/observer.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_application.h"

namespace {

// Reads a task's two streams the way the console does: wait, read what is there, wait again.
class StreamReader : public objc_object {
  public:
    StreamReader() {
        // The class is registered once, on the first construction, and shared by later readers. It
        // maps the two selector names used in run() to the member functions, which is how a
        // notification finds its way to them.
        static Class* cls = objc_defineClass(
            "FoundationObjectsTestStreamReader", objc_getClass("NSObject"),
            {{"dataAvailable:", imp_implementationWithMethod(&StreamReader::dataAvailable)},
             {"terminated:", imp_implementationWithMethod(&StreamReader::terminated)}});
        object_setClass(this, cls);
    }

    // Runs the program and returns when it has ended and both streams are read to their end
    // (or after `limitMs`, so that a fault cannot hang the test).
    void run(const std::string& path, std::vector<std::string> args,
             const std::string& directory = {}, int limitMs = 20000) {
        // Everything the caller wants to influence (stopsThroughStandardInput, whileRunning,
        // outputAwaited, whenOutputHas) has to be set before this call. The task itself is created
        // here, so callbacks may use `task` but code ahead of run() may not.
        auto center = NSNotificationCenter::defaultCenter();
        task = std::make_shared<NSTask>();
        auto out = std::make_shared<NSPipe>(), err = std::make_shared<NSPipe>();
        task->setLaunchPath(path);
        task->setArguments(std::move(args));
        task->setCurrentDirectoryPath(directory);
        task->setStandardOutput(out);
        task->setStandardError(err);
        task->setStopsThroughStandardInput(stopsThroughStandardInput);
        outHandle = out->fileHandleForReading();
        errHandle = err->fileHandleForReading();
        // shared_from_this needs an owner, which is why the tests create the reader with
        // make_shared and not on the stack.
        id self = shared_from_this();
        launched = task->launch();
        // After a failed launch there is nothing to observe or wait for: `ended` stays false, both
        // strings stay empty, and the caller reads the reason from task->launchError().
        if (!launched) return;
        center->addObserver(self, selector<"terminated:">(), NSTaskDidTerminateNotification, task);
        for (const auto& h : {outHandle, errHandle}) {
            center->addObserver(self, selector<"dataAvailable:">(),
                                NSFileHandleDataAvailableNotification, h);
            // One call asks for one notification. dataAvailable asks again after each read, so
            // this only starts the cycle for each stream.
            h->waitForDataInBackgroundAndNotify();
        }
        if (whileRunning) whileRunning();
        QElapsedTimer clock;
        clock.start();
        QTimer limit;
        limit.start(100);  // wakes the loop to look at the clock
        // Three things must have happened, because they come in no fixed order: the program may
        // end with output still unread, and a child it left behind may hold a stream open after
        // that. On a timeout run() returns normally, so tests that care check `ended` or
        // atEndOfStream() themselves.
        NSRunLoop::runUntil([&] {
            return (ended && outHandle->atEndOfStream() && errHandle->atEndOfStream()) ||
                   clock.elapsed() > limitMs;
        });
        center->removeObserver(self);
    }

    // Serves both streams. The notification's object is one of the two handles run() registered,
    // which makes the cast valid, and comparing its address with outHandle picks the string to
    // append to.
    void dataAvailable(const id& notification) {
        id handleObject = msgSend<id>(notification, selector<"object">());
        auto* handle = static_cast<NSFileHandle*>(handleObject.get());
        std::string chunk = handle->availableData();
        (handle == outHandle.get() ? out : err) += chunk;
        // The search covers all the output so far, so awaited text split over two chunks is still
        // found. The exchange empties whenOutputHas before calling it, so the callback runs once
        // even though later chunks find the same text again.
        if (whenOutputHas && out.find(outputAwaited) != std::string::npos)
            std::exchange(whenOutputHas, {})();
        // At the end of the stream the cycle stops; otherwise the next wait is requested only
        // after this chunk has been taken.
        if (!handle->atEndOfStream()) handle->waitForDataInBackgroundAndNotify();
    }
    // Keeps a copy of standard output as read so far, so a test can tell what arrived before the
    // end was reported from what arrived later.
    void terminated(const id&) {
        ended = true;
        outAtEnd = out;
    }

    std::function<void()> whileRunning;  // called once the program has started
    // Called once standard output holds `outputAwaited`.
    std::string outputAwaited;
    std::function<void()> whenOutputHas;
    bool stopsThroughStandardInput = false;
    std::shared_ptr<NSTask> task;
    std::shared_ptr<NSFileHandle> outHandle, errHandle;
    std::string out, err;
    std::string outAtEnd;  // what standard output had shown when the program ended
    bool launched = false, ended = false;
};

// Sets up the test application before each test, as the run loop, timers and notifications used
// below need it.
class Task : public ::testing::Test {
  protected:
    void SetUp() override { testApplication(); }
};

}  // namespace

TEST_F(Task, RunsTheProgramWithArgumentsExactlyAsGiven) {
    auto reader = std::make_shared<StreamReader>();
    // printf itself turns the two characters \n into a newline and repeats its format for each
    // remaining argument, so four arguments give four lines. A shell in between would have
    // expanded $(echo no), stripped the quotes around q, or split "a b".
    reader->run("/usr/bin/printf", {"[%s]\\n", "a b", "$(echo no)", "'q'", ""});
    ASSERT_TRUE(reader->launched);
    EXPECT_EQ(reader->out, "[a b]\n[$(echo no)]\n['q']\n[]\n");
    EXPECT_EQ(reader->err, "");
    EXPECT_FALSE(reader->task->isRunning());
    EXPECT_EQ(reader->task->terminationStatus(), 0);
}

TEST_F(Task, KeepsTheTwoStreamsApartAndReportsTheExitStatus) {
    auto reader = std::make_shared<StreamReader>();
    reader->run("/bin/sh", {"-c", "echo to-out; echo to-err >&2; exit 3"});
    EXPECT_EQ(reader->out, "to-out\n");
    EXPECT_EQ(reader->err, "to-err\n");
    EXPECT_EQ(reader->task->terminationStatus(), 3);
}

TEST_F(Task, LosesNothingOfALargeOutput) {
    auto reader = std::make_shared<StreamReader>();
    // Three million bytes are far more than a pipe holds at once, so the program can finish only
    // if its output is drained while it runs. The word on standard error shows that the other
    // stream is still served.
    reader->run("/bin/sh", {"-c", "head -c 3000000 /dev/zero | tr '\\0' 'x'; echo end >&2"});
    EXPECT_EQ(reader->out.size(), 3000000u);
    EXPECT_EQ(reader->out.find_first_not_of('x'), std::string::npos);
    EXPECT_EQ(reader->err, "end\n");
}

TEST_F(Task, RunsInTheWorkingDirectoryItIsGiven) {
    TempTree tree;
    auto task = std::make_shared<NSTask>();
    auto out = std::make_shared<NSPipe>();
    task->setLaunchPath("/bin/pwd");
    task->setCurrentDirectoryPath(tree.root());
    task->setStandardOutput(out);
    ASSERT_TRUE(task->launch());
    NSRunLoop::runUntil([&] { return !task->isRunning(); });
    std::string text;
    // Reading after the end works here because one path fits in the pipe's buffer. An empty chunk
    // marks the end of the stream and stops the loop.
    for (std::string chunk; !(chunk = out->fileHandleForReading()->availableData()).empty();)
        text += chunk;
    EXPECT_EQ(text, tree.root() + "\n");
}

TEST_F(Task, AProgramThatCannotStartIsReported) {
    auto task = std::make_shared<NSTask>();
    task->setLaunchPath("/no/such/program");
    EXPECT_FALSE(task->launch());
    EXPECT_FALSE(task->launchError().empty());
    EXPECT_FALSE(task->isRunning());
}

namespace {

// Each byte as two lower-case hexadecimal digits, as od writes them.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned char because a plain char may be negative for values from
    // 0x80 up, and the shift would then index before the table. For 0xE9, c >> 4 is 14 and c & 15
    // is 9, giving "e9".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A program that writes, one line each in hexadecimal, the path it was started as, each
// argument, and the folder it runs in.
const char kShowBytes[] =
    "#!/bin/sh\n"
    "for a in \"$0\" \"$@\" \"$(pwd -P)\"; do printf '%s' \"$a\" | od -An -v -tx1 | tr -d ' \\n';"
    " echo; done\n";

std::string makeProgram(TempTree& tree, const std::string& relative, const std::string& text) {
    std::string path = tree.writeFile(relative, text);
    // Without the execute bits the launch would be refused before the file's contents mattered.
    chmod(path.c_str(), 0755);
    return path;
}

}  // namespace

TEST_F(Task, PathArgumentsAndWorkingDirectoryReachTheProgramAsTheExactBytes) {
    TempTree tree;
    const std::string program = makeProgram(tree, "tools\xE9/show\xFF", kShowBytes);
    const std::string folder = tree.makeDirectory("caf\xE9 \xFF");
    const std::vector<std::string> arguments = {
        "pkg\xFF.deb",          // no UTF-8 at all
        "pkg\xEF\xBF\xBD.deb",  // what U+FFFD would turn the one above into
        "caf\xE9.deb",          // Latin-1
        "caf\xC3\xA9.deb",      // the same name in UTF-8
        "a\\ b 'c' $(d)",      "", "-n"};
    auto reader = std::make_shared<StreamReader>();
    reader->run(program, arguments, folder);
    ASSERT_TRUE(reader->launched) << reader->task->launchError();

    // Built in the order the script prints: its own path, the arguments, then the folder. The
    // empty argument gives an empty line on both sides, since od writes nothing for it and the
    // script's echo still ends the line.
    std::string expected = hex(program) + "\n";
    for (const auto& argument : arguments) expected += hex(argument) + "\n";
    expected += hex(folder) + "\n";
    EXPECT_EQ(reader->out, expected) << reader->err;
}

TEST_F(Task, AProgramThatExistsButCannotStartSaysWhy) {
    TempTree tree;
    const std::string script = makeProgram(tree, "script", "#!/bin/sh\necho hi\n");
    const struct {
        const char* name;
        std::string program;
        std::string directory;
        std::string reason;
    } cases[] = {
        {"a working directory that is missing", script, tree.path("gone"),
         "the working directory " + tree.path("gone") + ": No such file or directory"},
        {"a working directory that is a file", script, script,
         "the working directory " + script + ": Not a directory"},
        {"a file that is no program", makeProgram(tree, "garbage", "\x01\x02 not a program\n"), "",
         "Exec format error"},
        {"a script whose interpreter is missing",
         makeProgram(tree, "orphan", "#!/no/such/interpreter\n"), "", "No such file or directory"},
        {"nothing at the path", tree.path("missing"), "", "No such file or directory"},
    };
    for (const auto& c : cases) {
        auto task = std::make_shared<NSTask>();
        auto out = std::make_shared<NSPipe>();
        task->setLaunchPath(c.program);
        task->setCurrentDirectoryPath(c.directory);
        task->setStandardOutput(out);
        EXPECT_FALSE(task->launch()) << c.name;
        EXPECT_EQ(task->launchError(), c.reason) << c.name;
        EXPECT_FALSE(task->isRunning()) << c.name;
        // A failed launch must leave no write end of the pipe open, or a reader would wait for an
        // end that never comes.
        EXPECT_TRUE(out->fileHandleForReading()->atEndOfStream()) << c.name;
    }
}

TEST_F(Task, TheProgramRunsUnderTheSupervisorProgramNotUnderACopyOfTheHost) {
    // A copy of the host would cost the page tables of all the host holds at every launch.
    auto reader = std::make_shared<StreamReader>();
    // $PPID is the process that started the shell, and its /proc exe link names the program that
    // process is running.
    reader->run("/bin/sh", {"-c", "readlink /proc/$PPID/exe"});
    ASSERT_TRUE(reader->launched);
    EXPECT_TRUE(reader->out.ends_with("/quarvel-task-supervisor\n")) << reader->out;
}

TEST_F(Task, WhatAChildLeftRunningWritesAfterTheProgramEndsIsStillRead) {
    auto reader = std::make_shared<StreamReader>();
    // The subshell inherits both streams and sleeps 0.3 s, while the shell prints "early" and
    // exits at once. The reader must therefore go on after the termination notice until the
    // subshell closes its copies.
    reader->run("/bin/sh", {"-c", "(sleep 0.3; echo late; echo late-err >&2) & echo early"});
    EXPECT_EQ(reader->outAtEnd.find("late"), std::string::npos)
        << "the program ended before its child wrote";
    EXPECT_EQ(reader->out, "early\nlate\n");
    EXPECT_EQ(reader->err, "late-err\n");
    EXPECT_EQ(reader->task->terminationStatus(), 0);
}

TEST_F(Task, SignallingTheGroupEndsTheProgramAndEverythingItStarted) {
    // Both the shell and its background child hold the pipe: it ends only when both are gone.
    auto reader = std::make_shared<StreamReader>();
    reader->outputAwaited = "started\n";
    reader->whenOutputHas = [&] { reader->task->signalAll(SIGTERM); };
    // If the signal reached only the shell, the sleep would hold the pipe for 1000 s. The 5 s
    // limit turns that into failed expectations.
    reader->run("/bin/sh", {"-c", "sleep 1000 & echo started; wait"}, {}, 5000);
    EXPECT_EQ(reader->out, "started\n");
    EXPECT_TRUE(reader->ended);
    EXPECT_TRUE(reader->outHandle->atEndOfStream()) << "the background child still writes";
    EXPECT_EQ(reader->task->terminationReason(), NSTaskTerminationReasonUncaughtSignal);
    EXPECT_EQ(reader->task->terminationStatus(), SIGTERM);
}

TEST_F(Task, TerminatingTheGroupKillsWhatIgnoresTheRequestOnceTheGraceIsOver) {
    // The shell and every sleep it starts ignore SIGTERM.
    auto reader = std::make_shared<StreamReader>();
    QElapsedTimer clock;
    reader->outputAwaited = "ready\n";
    reader->whenOutputHas = [&] {
        clock.start();
        reader->task->terminateAll(0.4);
    };
    // An ignored signal stays ignored across exec, so the sleeps inherit the trap. Only SIGKILL
    // can end the loop, and the clock started at the request shows that it came no sooner than 0.4
    // s, or 400 ms, later.
    reader->run("/bin/sh", {"-c", "trap '' TERM; echo ready; while :; do sleep 0.05; done"}, {},
                5000);
    EXPECT_EQ(reader->out, "ready\n");
    EXPECT_TRUE(reader->ended);
    EXPECT_EQ(reader->task->terminationReason(), NSTaskTerminationReasonUncaughtSignal);
    EXPECT_EQ(reader->task->terminationStatus(), SIGKILL);
    EXPECT_GE(clock.elapsed(), 400) << "killed before the grace period was over";
}

TEST_F(Task, AStopReachesTheProgramAsTheEndOfItsStandardInputWhereNoSignalReachesIt) {
    // As for a program that pkexec runs as root: every signal of the supervisor fails.
    NSTask::setSignalsRefusedForTesting(true);
    auto reader = std::make_shared<StreamReader>();
    reader->stopsThroughStandardInput = true;
    reader->whileRunning = [&] {
        NSTask::setSignalsRefusedForTesting(false);  // the supervisor has its own copy
        // With signals refused, the request can only arrive as the end of standard input: `read`
        // then fails and the script prints "its end". A SIGTERM that did arrive would end the
        // shell during its final sleep and show as an uncaught signal instead of exit 0.
        reader->task->signalAll(SIGTERM);
    };
    // It lingers after the end of its input, long enough for a signal that got through to end
    // it.
    reader->run(
        "/bin/sh",
        {"-c", "[ -S /dev/stdin ] && echo a socket; read -r line || echo its end; sleep 1"});
    // If the stop had no effect, the shell would still be blocked in `read` after the test, so it
    // is killed directly.
    if (!reader->ended) kill(reader->task->processIdentifier(), SIGKILL);
    EXPECT_EQ(reader->out, "a socket\nits end\n");
    EXPECT_TRUE(reader->ended);
    EXPECT_EQ(reader->task->terminationReason(), NSTaskTerminationReasonExit);
    EXPECT_EQ(reader->task->terminationStatus(), 0) << "no signal reached it";
}

TEST_F(Task, SignalsTheHostIgnoresHaveTheirDefaultInTheProgram) {
    // With SIGPIPE ignored, yes would complain about the broken pipe instead of ending quietly.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal is inherited through fork and exec, so the program would ignore SIGPIPE
    // too unless the launch resets it. The former action is kept and put back once the run is
    // over, for the tests that follow.
    sigaction(SIGPIPE, &ignore, &previous);
    auto reader = std::make_shared<StreamReader>();
    reader->run("/bin/sh", {"-c", "yes | head -c 4"});
    sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(reader->out, "y\ny\n");
    EXPECT_EQ(reader->err, "");
}

TEST_F(Task, WaitingUntilExitRunsTheLoopUntilTheProgramHasEnded) {
    auto task = std::make_shared<NSTask>();
    task->setLaunchPath("/bin/sh");
    task->setArguments({"-c", "sleep 0.2; exit 7"});
    bool loopRan = false;
    // The timer is due at 50 ms, well inside the program's 200 ms sleep. It can fire only if
    // waitUntilExit turns the event loop instead of blocking the thread.
    QTimer::singleShot(50, [&] { loopRan = true; });
    ASSERT_TRUE(task->launch());
    task->waitUntilExit();
    EXPECT_FALSE(task->isRunning());
    EXPECT_EQ(task->terminationStatus(), 7);
    EXPECT_EQ(task->terminationReason(), NSTaskTerminationReasonExit);
    EXPECT_TRUE(loopRan);
}

namespace {

// Runs the program to its end through runTaskToEnd, running the event loop until its end is in.
TaskEnd runToEnd(const std::string& path, std::vector<std::string> arguments,
                 const std::string& directory = {}) {
    std::optional<TaskEnd> end;
    // The callback writes to a local by reference, so this function must not return before it has
    // run. The loop below ensures that, and also that `end` holds a value when it is dereferenced.
    // There is no time limit here, so the programs passed in must end by themselves.
    runTaskToEnd(path, std::move(arguments), directory, [&](const TaskEnd& e) { end = e; });
    NSRunLoop::runUntil([&] { return end.has_value(); });
    return *end;
}

}  // namespace

TEST_F(Task, RunningToTheEndStartsAsALaunchAwayFromTheCallerAndEndsOnTheApplicationsThread) {
    TempTree tree;
    const std::string go = tree.path("go");
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    // Its folder, its pid and group, and yes complaining if SIGPIPE stayed ignored: all on
    // standard error, once the caller has gone on and says go.
    const char script[] =
        "read line < \"$1\"; pwd >&2; echo \"$$ $(cut -d' ' -f5 /proc/$$/stat)\" >&2;"
        " yes | head -c 4 >/dev/null; exit 4";
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    std::optional<TaskEnd> end;
    bool onTheApplicationsThread = false;
    // After -c and the script, "sh" becomes $0 and the fifo's path $1. The fifth field of
    // /proc/$$/stat, which the script cuts out, is the process group.
    runTaskToEnd("/bin/sh", {"-c", script, "sh", go}, tree.root(), [&](const TaskEnd& e) {
        onTheApplicationsThread =
            QThread::currentThread() == QCoreApplication::instance()->thread();
        end = e;
    });
    // The script cannot get past opening the fifo for reading until someone opens it for writing,
    // which happens only below. An end reported here could not be a genuine one.
    EXPECT_FALSE(end) << "the end came before the program could end";
    // Blocks until the program opens its end: the caller went on while the program waits.
    const int fifo = open(go.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(fifo, "go\n", 3), 3);
    close(fifo);
    NSRunLoop::runUntil([&] { return end.has_value(); });
    sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_TRUE(onTheApplicationsThread);
    EXPECT_EQ(end->launchError, "");
    EXPECT_EQ(end->terminationReason, NSTaskTerminationReasonExit);
    EXPECT_EQ(end->terminationStatus, 4);
    std::istringstream lines(end->standardError);
    std::string folder, ids, more;
    std::getline(lines, folder);
    std::getline(lines, ids);
    EXPECT_EQ(folder, tree.root());
    std::istringstream pidAndGroup(ids);
    // The starting values differ on purpose: if the line is missing or holds too few numbers, the
    // two do not compare equal by accident.
    long pid = 0, group = -1;
    pidAndGroup >> pid >> group;
    EXPECT_EQ(pid, group) << "the program leads a group of its own: " << ids;
    // The script writes two lines itself, so a third could only be a complaint, such as yes
    // reporting a broken pipe.
    EXPECT_FALSE(std::getline(lines, more)) << "more on standard error: " << more;
}

TEST_F(Task, RunningToTheEndTellsEveryEndAndKeepsTheStartOfStandardError) {
    TempTree tree;
    // Each expected TaskEnd lists the launch error, status, reason and standard error. A launch
    // that fails has its message and zeros for status and reason. In the case that writes 100000
    // bytes only the first 4096 are kept, yet the status is still 0, so the surplus must be read
    // and dropped: closing the pipe early would make tr fail.
    const struct {
        const char* label;
        std::string path;
        std::vector<std::string> arguments;
        std::string directory;
        TaskEnd end;
    } cases[] = {
        {"an exit with words",
         "/bin/sh",
         {"-c", "echo one >&2; echo two >&2; exit 3"},
         {},
         {"", 3, NSTaskTerminationReasonExit, "one\ntwo\n"}},
        {"a signal",
         "/bin/sh",
         {"-c", "kill -KILL $$"},
         {},
         {"", SIGKILL, NSTaskTerminationReasonUncaughtSignal, ""}},
        {"more than it keeps",
         "/bin/sh",
         {"-c", "head -c 100000 /dev/zero | tr '\\0' e >&2"},
         {},
         {"", 0, NSTaskTerminationReasonExit, std::string(4096, 'e')}},
        {"nothing at the path",
         tree.path("missing"),
         {},
         {},
         {"No such file or directory", 0, 0, ""}},
        {"no working directory",
         "/bin/true",
         {},
         tree.path("gone"),
         {"the working directory " + tree.path("gone") + ": No such file or directory", 0, 0, ""}},
    };
    for (const auto& c : cases) {
        const TaskEnd end = runToEnd(c.path, c.arguments, c.directory);
        EXPECT_EQ(end.launchError, c.end.launchError) << c.label;
        EXPECT_EQ(end.terminationStatus, c.end.terminationStatus) << c.label;
        EXPECT_EQ(end.terminationReason, c.end.terminationReason) << c.label;
        EXPECT_EQ(end.standardError, c.end.standardError) << c.label;
    }
}
