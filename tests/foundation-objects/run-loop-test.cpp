// Work handed to the main thread: it runs there, from the event loop, never inside the call,
// in the order it was posted from whichever threads.

#include "platform/foundation/objects/run_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_application.h"

namespace {

using testing::ElementsAre;

TEST(PerformOnMainThread, WorkFromAnyThreadRunsOnTheMainThreadAfterTheCallInTheOrderPosted) {
    testApplication();
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> ran;
    bool allOnTheMainThread = true;
    auto post = [&](std::string name) {
        performOnMainThread([&, name] {
            ran.push_back(name);
            allOnTheMainThread = allOnTheMainThread && std::this_thread::get_id() == mainThread;
        });
    };
    post("main first");
    std::thread([&] {
        post("worker first");
        post("worker second");
    }).join();
    post("main last");
    EXPECT_TRUE(ran.empty()) << "nothing runs inside the call";

    NSRunLoop::runUntil([&] { return ran.size() == 4; });
    EXPECT_THAT(ran, ElementsAre("main first", "worker first", "worker second", "main last"));
    EXPECT_TRUE(allOnTheMainThread);
}

}  // namespace
