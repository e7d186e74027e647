#include "platform/foundation/objects/task.h"

#include <gtest/gtest.h>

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
        static Class* cls = objc_defineClass(
            "FoundationObjectsTestStreamReader", objc_getClass("NSObject"),
            {{"dataAvailable:", imp_implementationWithMethod(&StreamReader::dataAvailable)},
             {"terminated:", imp_implementationWithMethod(&StreamReader::terminated)}});
        object_setClass(this, cls);
    }

    // Runs the program and returns when it has ended and both streams are read to their end.
    void run(const std::string& path, std::vector<std::string> args) {
        auto center = NSNotificationCenter::defaultCenter();
        task = std::make_shared<NSTask>();
        auto out = std::make_shared<NSPipe>(), err = std::make_shared<NSPipe>();
        task->setLaunchPath(path);
        task->setArguments(std::move(args));
        task->setStandardOutput(out);
        task->setStandardError(err);
        outHandle = out->fileHandleForReading();
        errHandle = err->fileHandleForReading();
        id self = shared_from_this();
        launched = task->launch();
        if (!launched) return;
        center->addObserver(self, selector<"terminated:">(), NSTaskDidTerminateNotification, task);
        for (const auto& h : {outHandle, errHandle}) {
            center->addObserver(self, selector<"dataAvailable:">(),
                                NSFileHandleDataAvailableNotification, h);
            h->waitForDataInBackgroundAndNotify();
        }
        NSRunLoop::runUntil([&] { return ended; });
        center->removeObserver(self);
    }

    void dataAvailable(const id& notification) {
        id handleObject = msgSend<id>(notification, selector<"object">());
        auto* handle = static_cast<NSFileHandle*>(handleObject.get());
        std::string chunk = handle->availableData();
        (handle == outHandle.get() ? out : err) += chunk;
        if (!handle->atEndOfStream()) handle->waitForDataInBackgroundAndNotify();
    }
    void terminated(const id&) {
        // Whatever is still unread is taken before the run ends.
        out += outHandle->availableData();
        err += errHandle->availableData();
        ended = true;
    }

    std::shared_ptr<NSTask> task;
    std::shared_ptr<NSFileHandle> outHandle, errHandle;
    std::string out, err;
    bool launched = false, ended = false;
};

class Task : public ::testing::Test {
  protected:
    void SetUp() override { testApplication(); }
};

}  // namespace

TEST_F(Task, RunsTheProgramWithArgumentsExactlyAsGiven) {
    auto reader = std::make_shared<StreamReader>();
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
