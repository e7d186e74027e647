// The application main loop with real processes: the first start launches, then gets its own
// URLs; a later start hands its URLs to the running instance and exits; nobody else's socket
// folder is used.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/uikit/ui_application_main.h"
#include "tests/support/child_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

using namespace std::chrono_literals;

namespace {

class ApplicationInstanceTest : public testing::Test {
  protected:
    std::vector<std::string> environment() const {
        return environmentWith({"XDG_RUNTIME_DIR=" + runtime.root(), "QT_QPA_PLATFORM=offscreen"});
    }
    std::optional<ChildProcess> start(std::vector<std::string> urls) {
        urls.insert(urls.begin(), URL_RECORDER);
        ChildProcess::Options options;
        options.environment = environment();
        options.endsWithUs = true;
        return ChildProcess::start(urls, options);
    }
    // The lines the running instance prints next, up to `count`.
    static std::vector<std::string> lines(ChildProcess& process, size_t count) {
        std::vector<std::string> got;
        while (got.size() < count)
            if (auto line = process.readLine(10s))
                got.push_back(*line);
            else
                break;
        return got;
    }

    TempTree runtime;
};

TEST_F(ApplicationInstanceTest, AColdStartForAUrlLaunchesFirstThenDeliversIt) {
    auto first = start({"quarvel:///var/mobile/Media/a%20b.txt"});
    ASSERT_TRUE(first);
    EXPECT_EQ(lines(*first, 2),
              (std::vector<std::string>{"launched", "url quarvel:///var/mobile/Media/a%20b.txt"}));
}

TEST_F(ApplicationInstanceTest, ASecondStartHandsItsUrlsToTheRunningInstanceAndExits) {
    auto first = start({});
    ASSERT_TRUE(first);
    ASSERT_EQ(lines(*first, 1), std::vector<std::string>{"launched"});
    const std::string socket = runtime.path("quarvel/url-recorder.socket");
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);

    const ProgramResult second =
        runProgram({URL_RECORDER, "quarvel:///tmp/one", "db-abc://1/connect"},
                   {"XDG_RUNTIME_DIR=" + runtime.root(), "QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    // The second process launched nothing of its own.
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(lines(*first, 2),
              (std::vector<std::string>{"url quarvel:///tmp/one", "url db-abc://1/connect"}));

    // A start without URLs only brings the running one forward.
    const ProgramResult third = runProgram(
        {URL_RECORDER}, {"XDG_RUNTIME_DIR=" + runtime.root(), "QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(third.exitStatus, 0) << third.err;
    EXPECT_EQ(third.out, "");
    EXPECT_FALSE(first->hasExited());
}

TEST_F(ApplicationInstanceTest, ASocketFolderOthersMayEnterIsNotUsed) {
    runtime.makeDirectory("quarvel");
    ASSERT_EQ(::chmod(runtime.path("quarvel").c_str(), 0755), 0);
    setenv("XDG_RUNTIME_DIR", runtime.root().c_str(), 1);
    const std::string path = UIApplicationInstanceSocketPath("url-recorder");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(path.rfind(runtime.root(), 0), std::string::npos) << path;
}

}  // namespace
