// The application main loop with real processes: the first start launches, then gets its own
// URLs; a later start hands its URLs to the running instance and exits; nobody else's socket
// folder is used; a URL comes with its sender's name only when the sender proved it with this
// user's sender token.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/uikit/ui_application_main.h"
#include "tests/support/child_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

using namespace std::chrono_literals;

namespace {

// Runs real url-recorder processes against a runtime folder that belongs to one test, so they meet
// each other and no instance outside it. Most tests start one recorder, wait for its "launched"
// line and then send URLs from a second process, from this one, or as raw bytes on the socket.
// What arrived is read back from the recorder's standard output, so each test must take the lines
// in the order they were printed.
class ApplicationInstanceTest : public testing::Test {
  protected:
    std::vector<std::string> environment() const {
        return environmentWith({"XDG_RUNTIME_DIR=" + runtime.root(), "QT_QPA_PLATFORM=offscreen"});
    }
    std::optional<ChildProcess> start(std::vector<std::string> urls) {
        // The program itself goes first in the argument list; `urls` is a copy, so the caller's
        // list stays as it was.
        urls.insert(urls.begin(), URL_RECORDER);
        ChildProcess::Options options;
        options.environment = environment();
        options.endsWithUs = true;
        return ChildProcess::start(urls, options);
    }
    // The lines the running instance prints next, up to `count`.
    static std::vector<std::string> lines(ChildProcess& process, size_t count) {
        std::vector<std::string> got;
        // The wait is given per line. A line that does not come ends the loop, so a caller that
        // asked for two and got one sees a short list and fails its comparison.
        while (got.size() < count)
            if (auto line = process.readLine(10s))
                got.push_back(*line);
            else
                break;
        return got;
    }

    // Writes `lines` to the socket as a sender would and gives the answer.
    static std::string handOverRaw(const std::string& socketPath, const std::string& lines) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying one byte less than the array holds keeps the zeroed last byte, so the path stays
        // terminated.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        std::string answer;
        // A failed connection or a short write leaves the answer empty, which no caller can
        // mistake for "ok\n".
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::write(fd, lines.data(), lines.size()) == ssize_t(lines.size())) {
            char buffer[16];
            ssize_t got;
            // The answer may come in pieces, so this reads until the other side closes or an error
            // occurs. Our side stays open meanwhile, so the receiver sees no end of file and has
            // the "end" line to go by.
            while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
                answer.append(buffer, size_t(got));
        }
        ::close(fd);
        return answer;
    }

    TempTree runtime;
};

// This process's runtime folder is the test's while it lives.
class RuntimeFolder {
  public:
    // Functions called in this process look the folder up in its own environment, while child
    // processes get it through their options.
    explicit RuntimeFolder(const std::string& path) { setenv("XDG_RUNTIME_DIR", path.c_str(), 1); }
    ~RuntimeFolder() { unsetenv("XDG_RUNTIME_DIR"); }
};

TEST_F(ApplicationInstanceTest, AColdStartForAUrlLaunchesFirstThenDeliversIt) {
    auto first = start({"quarvel:///var/mobile/Media/a%20b.txt"});
    ASSERT_TRUE(first);
    // The order matters here, and so does the escape: "%20" must arrive undecoded.
    EXPECT_EQ(lines(*first, 2),
              (std::vector<std::string>{"launched", "url quarvel:///var/mobile/Media/a%20b.txt"}));
}

TEST_F(ApplicationInstanceTest, ASecondStartHandsItsUrlsToTheRunningInstanceAndExits) {
    auto first = start({});
    ASSERT_TRUE(first);
    // Waiting for this line settles which process is the running instance; without it the two
    // starts would race.
    ASSERT_EQ(lines(*first, 1), std::vector<std::string>{"launched"});
    const std::string socket = runtime.path("quarvel/url-recorder.socket");
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    // The mask keeps the bits of group and others: 0600 gives 0, while 0644 would give 044.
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
    // Handing over ends the later processes, never the one that took the URLs.
    EXPECT_FALSE(first->hasExited());
}

TEST_F(ApplicationInstanceTest, AUrlNamesItsSenderOnlyWhenTheHandOverCarriedTheSenderToken) {
    auto first = start({});
    ASSERT_TRUE(first);
    ASSERT_EQ(lines(*first, 1), std::vector<std::string>{"launched"});
    const RuntimeFolder folder(runtime.root());
    const std::string token = UIApplicationSenderToken();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_EQ(UIApplicationSenderToken(), token) << "one token per user";
    struct stat info {};
    ASSERT_EQ(::stat(runtime.path("quarvel/sender.token").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The proven case comes first, so that the missing names below can only be due to the proof.
    EXPECT_TRUE(
        UIApplicationHandOverURL("url-recorder", "quarvel:///tmp/a", "com.apple.springboard"));
    EXPECT_EQ(lines(*first, 1),
              std::vector<std::string>{"url quarvel:///tmp/a from com.apple.springboard"});

    const std::string socket = runtime.path("quarvel/url-recorder.socket");
    std::string forged = token;
    // Changing the last digit keeps length and alphabet valid, so only comparing the value can
    // expose it.
    forged.back() = forged.back() == '0' ? '1' : '0';
    const struct {
        const char* what;
        std::string proof;
    } unproven[] = {{"a forged token", "from com.apple.springboard " + forged + "\n"},
                    {"a short token", "from com.apple.springboard " + token.substr(1) + "\n"},
                    {"no token", "from com.apple.springboard\n"},
                    {"no proof", ""}};
    for (const auto& c : unproven) {
        // A failed proof costs only the sender's name: the URL is still accepted and delivered,
        // without " from ".
        EXPECT_EQ(handOverRaw(socket, c.proof + "open quarvel:///tmp/b\nend\n"), "ok\n") << c.what;
        EXPECT_EQ(lines(*first, 1), std::vector<std::string>{"url quarvel:///tmp/b"}) << c.what;
    }
}

TEST_F(ApplicationInstanceTest, ATokenFileOthersMayReadIsNotUsed) {
    auto first = start({});
    ASSERT_TRUE(first);
    ASSERT_EQ(lines(*first, 1), std::vector<std::string>{"launched"});
    const RuntimeFolder folder(runtime.root());
    // The token has to exist before its file's mode can be changed.
    ASSERT_FALSE(UIApplicationSenderToken().empty());
    ASSERT_EQ(::chmod(runtime.path("quarvel/sender.token").c_str(), 0644), 0);
    EXPECT_EQ(UIApplicationSenderToken(), "");
    // The instance is running, so it is the unusable token that makes this hand-over fail.
    EXPECT_FALSE(
        UIApplicationHandOverURL("url-recorder", "quarvel:///tmp/a", "com.apple.springboard"));
}

TEST_F(ApplicationInstanceTest, ASocketFolderOthersMayEnterIsNotUsed) {
    runtime.makeDirectory("quarvel");
    // Setting the mode separately makes it exactly 0755, whatever the umask did when the folder
    // was made.
    ASSERT_EQ(::chmod(runtime.path("quarvel").c_str(), 0755), 0);
    setenv("XDG_RUNTIME_DIR", runtime.root().c_str(), 1);
    const std::string path = UIApplicationInstanceSocketPath("url-recorder");
    unsetenv("XDG_RUNTIME_DIR");
    // Searching backwards from position 0 can match only at the start, so `npos` means that the
    // path does not begin with the runtime folder.
    EXPECT_EQ(path.rfind(runtime.root(), 0), std::string::npos) << path;
}

}  // namespace
