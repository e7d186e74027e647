// The application main loop with real processes: the first start launches, then gets its own
// URLs; a later start hands its URLs to the running instance and exits; nobody else's socket
// folder is used; a URL comes with its sender's name only when the sender proved it with this
// user's sender token.

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/ui_application_main.h"
#include "tests/support/child_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"

using namespace std::chrono_literals;

namespace {

// Each test has a runtime folder of its own, passed to the child processes through
// XDG_RUNTIME_DIR, so they meet only instances started by the same test. The started program
// prints "launched" and then one "url ..." line for each URL it gets, and the tests read those
// lines in order.
class ApplicationInstanceTest : public testing::Test {
  protected:
    std::vector<std::string> environment() const {
        return environmentWith({"XDG_RUNTIME_DIR=" + runtime.root(), "QT_QPA_PLATFORM=offscreen"});
    }
    std::optional<ChildProcess> start(std::vector<std::string> urls) {
        // The program path becomes the first argument, so an empty list is a plain start without
        // URLs.
        urls.insert(urls.begin(), URL_RECORDER);
        ChildProcess::Options options;
        options.environment = environment();
        options.endsWithUs = true;
        return ChildProcess::start(urls, options);
    }
    // The lines the running instance prints next, up to `count`.
    static std::vector<std::string> lines(ChildProcess& process, size_t count) {
        // Returns fewer lines than asked when none comes within ten seconds, so a missing line
        // shows as a failed comparison and not as a hang.
        std::vector<std::string> got;
        while (got.size() < count)
            if (auto line = process.readLine(10s))
                got.push_back(*line);
            else
                break;
        return got;
    }

    // Writes `lines` to the socket as a sender would (as much as the instance takes) and gives
    // the answer.
    static std::string handOverRaw(const std::string& socketPath, const std::string& lines) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and the last byte is left alone, so the path stays terminated even
        // when it is cut.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        std::string answer;
        // When the connection fails the answer stays empty, which a caller cannot tell from a peer
        // that closes without a word.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            for (size_t sent = 0; sent < lines.size();) {
                // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE
                // that would end the test program. The loop then stops and still reads the answer,
                // since a refusal may come before all bytes are sent.
                const ssize_t wrote =
                    ::send(fd, lines.data() + sent, lines.size() - sent, MSG_NOSIGNAL);
                if (wrote <= 0) break;
                sent += size_t(wrote);
            }
            char buffer[256];
            ssize_t got;
            pollfd readable{fd, POLLIN, 0};
            // Reads until the peer closes or stays silent for 20 seconds. The sending side is not
            // shut down, so the instance sees no end of input and has to go by the "end" line or
            // its own limits.
            while (::poll(&readable, 1, 20000) > 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0)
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
    // Needed where the test process itself calls the sender functions, which look up the folder in
    // this process's environment; children get theirs through their options.
    explicit RuntimeFolder(const std::string& path) { setenv("XDG_RUNTIME_DIR", path.c_str(), 1); }
    ~RuntimeFolder() { unsetenv("XDG_RUNTIME_DIR"); }
};

TEST_F(ApplicationInstanceTest, AColdStartForAUrlLaunchesFirstThenDeliversIt) {
    auto first = start({"quarvel:///var/mobile/Media/a%20b.txt"});
    ASSERT_TRUE(first);
    // The order matters: the URL must not arrive before the launch. It also has to come through
    // with its "%20" still encoded.
    EXPECT_EQ(lines(*first, 2),
              (std::vector<std::string>{"launched", "url quarvel:///var/mobile/Media/a%20b.txt"}));
}

TEST_F(ApplicationInstanceTest, ASecondStartHandsItsUrlsToTheRunningInstanceAndExits) {
    auto first = start({});
    ASSERT_TRUE(first);
    // Waiting for this line settles which process is the running instance before the second one
    // starts.
    ASSERT_EQ(lines(*first, 1), std::vector<std::string>{"launched"});
    const std::string socket = runtime.path("quarvel/url-recorder.socket");
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    // Masks out the owner's bits and the file type: mode 0700 gives 0, while 0755 would give 055.
    EXPECT_EQ(info.st_mode & 077, 0u);

    const ProgramResult second =
        runProgram({URL_RECORDER, "quarvel:///tmp/one", "db-abc://1/connect"},
                   {"XDG_RUNTIME_DIR=" + runtime.root(), "QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    // The second process launched nothing of its own.
    EXPECT_EQ(second.out, "");
    // Both URLs went over in one hand-over and must come out in the order of the arguments.
    EXPECT_EQ(lines(*first, 2),
              (std::vector<std::string>{"url quarvel:///tmp/one", "url db-abc://1/connect"}));

    // A start without URLs only brings the running one forward.
    const ProgramResult third = runProgram(
        {URL_RECORDER}, {"XDG_RUNTIME_DIR=" + runtime.root(), "QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(third.exitStatus, 0) << third.err;
    EXPECT_EQ(third.out, "");
    EXPECT_FALSE(first->hasExited());
}

TEST_F(ApplicationInstanceTest, AUrlNamesItsSenderOnlyWhenTheHandOverCarriedTheSenderToken) {
    auto first = start({});
    ASSERT_TRUE(first);
    ASSERT_EQ(lines(*first, 1), std::vector<std::string>{"launched"});
    // The token and the hand-over below are made in this process, so it has to look in the same
    // runtime folder as the instance.
    const RuntimeFolder folder(runtime.root());
    const std::string token = UIApplicationSenderToken();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    // A second call must find the stored token and not make a new one, or a sender and the
    // instance could hold different ones.
    EXPECT_EQ(UIApplicationSenderToken(), token) << "one token per user";
    struct stat info {};
    ASSERT_EQ(::stat(runtime.path("quarvel/sender.token").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_TRUE(
        UIApplicationHandOverURL("url-recorder", "quarvel:///tmp/a", "com.apple.springboard"));
    EXPECT_EQ(lines(*first, 1),
              std::vector<std::string>{"url quarvel:///tmp/a from com.apple.springboard"});

    const std::string socket = runtime.path("quarvel/url-recorder.socket");
    std::string forged = token;
    // Changes the last digit to another valid one: '0' becomes '1', anything else becomes '0'.
    // Length and alphabet stay right, so only the comparison with the real token can tell them
    // apart.
    forged.back() = forged.back() == '0' ? '1' : '0';
    // A hand-over is an optional "from" line with name and token, "open" lines with the URLs, and
    // a closing "end". Each case here spoils or leaves out the "from" line.
    const struct {
        const char* what;
        std::string proof;
    } unproven[] = {{"a forged token", "from com.apple.springboard " + forged + "\n"},
                    {"a short token", "from com.apple.springboard " + token.substr(1) + "\n"},
                    {"no token", "from com.apple.springboard\n"},
                    {"no proof", ""}};
    for (const auto& c : unproven) {
        // A missing or wrong proof costs the sender its name, not the hand-over: the answer is
        // still "ok" and the URL arrives, but without "from com.apple.springboard".
        EXPECT_EQ(handOverRaw(socket, c.proof + "open quarvel:///tmp/b\nend\n"), "ok\n") << c.what;
        EXPECT_EQ(lines(*first, 1), std::vector<std::string>{"url quarvel:///tmp/b"}) << c.what;
    }
}

TEST_F(ApplicationInstanceTest, ATokenFileOthersMayReadIsNotUsed) {
    auto first = start({});
    ASSERT_TRUE(first);
    ASSERT_EQ(lines(*first, 1), std::vector<std::string>{"launched"});
    const RuntimeFolder folder(runtime.root());
    // This first call makes the token file, which the chmod below then opens to reading by group
    // and others.
    ASSERT_FALSE(UIApplicationSenderToken().empty());
    ASSERT_EQ(::chmod(runtime.path("quarvel/sender.token").c_str(), 0644), 0);
    EXPECT_EQ(UIApplicationSenderToken(), "");
    // Without a usable token the call fails as a whole; it does not fall back to sending the URL
    // without a name.
    EXPECT_FALSE(
        UIApplicationHandOverURL("url-recorder", "quarvel:///tmp/a", "com.apple.springboard"));
}

TEST_F(ApplicationInstanceTest, ASocketFolderOthersMayEnterIsNotUsed) {
    runtime.makeDirectory("quarvel");
    // Set by chmod because the mode a new folder gets depends on the umask. 0755 lets group and
    // others enter, which must rule the folder out.
    ASSERT_EQ(::chmod(runtime.path("quarvel").c_str(), 0755), 0);
    setenv("XDG_RUNTIME_DIR", runtime.root().c_str(), 1);
    const std::string path = UIApplicationInstanceSocketPath("url-recorder");
    unsetenv("XDG_RUNTIME_DIR");
    // Holds for a path in some other folder and for an empty one alike; it only demands that the
    // path does not begin with this runtime folder.
    EXPECT_EQ(path.rfind(runtime.root(), 0), std::string::npos) << path;
}

TEST_F(ApplicationInstanceTest, TwoStartsAtTheSameMomentGiveOneInstanceThatGetsBothUrls) {
    // Which process wins can differ from run to run, so the race is tried five times, each in a
    // new folder without a socket from the round before.
    for (int round = 0; round < 5; ++round) {
        TempTree folder;
        ChildProcess::Options options;
        options.environment =
            environmentWith({"XDG_RUNTIME_DIR=" + folder.root(), "QT_QPA_PLATFORM=offscreen"});
        options.endsWithUs = true;
        auto a = ChildProcess::start({URL_RECORDER, "quarvel:///a"}, options);
        auto b = ChildProcess::start({URL_RECORDER, "quarvel:///b"}, options);
        ASSERT_TRUE(a && b);
        // The one that handed over exits without a word: its first read ends at once.
        const auto firstOfA = a->readLine(20s);
        const auto firstOfB = b->readLine(20s);
        // An ended output gives an empty optional, which equals no string, so the sum counts the
        // processes that launched. Two would mean that both became the instance, none that both
        // handed over.
        const int launched = (firstOfA == "launched") + (firstOfB == "launched");
        ASSERT_EQ(launched, 1) << "round " << round;
        ChildProcess& instance = firstOfA == "launched" ? *a : *b;
        auto urls = lines(instance, 2);
        // The winner's own URL and the one handed to it may arrive in either order, so they are
        // sorted before the comparison.
        std::sort(urls.begin(), urls.end());
        EXPECT_EQ(urls, (std::vector<std::string>{"url quarvel:///a", "url quarvel:///b"}))
            << "round " << round;
    }
}

TEST_F(ApplicationInstanceTest, AHandOverBeyondABoundIsRefusedWholeAndTheInstanceStillAnswers) {
    auto first = start({});
    ASSERT_TRUE(first);
    ASSERT_EQ(lines(*first, 1), std::vector<std::string>{"launched"});
    const std::string socket = runtime.path("quarvel/url-recorder.socket");
    std::string manyUrls, manyBytes;
    // The loop runs through kMostURLs itself and so makes one line more than the bound allows.
    for (size_t i = 0; i <= ApplicationInstance::kMostURLs; ++i) manyUrls += "open quarvel:///x\n";
    while (manyBytes.size() <= ApplicationInstance::kMostBytes) manyBytes += "from a b\n";
    // Each input is shaped to meet its own bound first. The lines in manyBytes are short and open
    // no URL, so neither the line length nor the URL count stops them earlier. The empty input
    // leaves the connection open and silent, so its answer comes from the instance's time limit,
    // which must pass within the 20 seconds handOverRaw() waits.
    const struct {
        const char* what;
        std::string lines;
        const char* answer;
    } cases[] = {
        {"too many URLs", manyUrls + "end\n", "refused too many URLs\n"},
        {"a long line",
         "open quarvel:///" + std::string(ApplicationInstance::kLongestLine, 'a') + "\nend\n",
         "refused a line is too long\n"},
        {"a line without an end", std::string(4 * ApplicationInstance::kMostBytes, 'a'),
         "refused a line is too long\n"},
        {"too many bytes", manyBytes + "end\n", "refused too many bytes\n"},
        {"nothing at all", "", "refused the hand-over took too long\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(handOverRaw(socket, c.lines), c.answer) << c.what;
        // Nothing of it was delivered: the next URL is the next line.
        EXPECT_EQ(handOverRaw(socket, "open quarvel:///after\nend\n"), "ok\n") << c.what;
        // Had any URL of the refused hand-over been delivered, it would be read here in place of
        // "after".
        EXPECT_EQ(lines(*first, 1), std::vector<std::string>{"url quarvel:///after"}) << c.what;
    }
}

TEST_F(ApplicationInstanceTest, AFloodOfConnectionsLeavesTheSocketInPlaceAndAnswering) {
    // Few descriptors, so that accepting fails long before the flood ends.
    std::vector<std::string> argv = {findProgram("prlimit"), "--nofile=48:48", URL_RECORDER};
    ChildProcess::Options options;
    options.environment = environment();
    options.endsWithUs = true;
    auto first = ChildProcess::start(argv, options);
    ASSERT_TRUE(first);
    ASSERT_EQ(lines(*first, 1), std::vector<std::string>{"launched"});
    const std::string socket = runtime.path("quarvel/url-recorder.socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    std::vector<int> flood;
    for (int i = 0; i < 300; ++i) {
        // Non-blocking, because a blocking connect to a full queue would wait and stall the test.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // A full queue refuses at once (EAGAIN); those are not kept.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            flood.push_back(fd);
        else
            ::close(fd);
    }
    // The instance may have 48 descriptors open in all, so with more than 48 connections held it
    // cannot have accepted every one and the rest sit in the queue.
    EXPECT_GT(flood.size(), 48u);
    // A hand-over waits in the queue while the flood holds every connection.
    ChildProcess::Options later;
    later.environment = environment();
    auto second = ChildProcess::start({URL_RECORDER, "quarvel:///late"}, later);
    ASSERT_TRUE(second);
    // Closing the flood's ends lets the instance drop those connections and get descriptors back,
    // after which it can reach the waiting hand-over.
    for (const int fd : flood) ::close(fd);
    // Exit status 0 together with the line below shows that the late start handed its URL over and
    // did not become an instance itself.
    EXPECT_EQ(second->waitFor(30s), 0);
    EXPECT_EQ(lines(*first, 1), std::vector<std::string>{"url quarvel:///late"});
    struct stat info {};
    EXPECT_EQ(::stat(socket.c_str(), &info), 0) << "the socket is gone";
    EXPECT_EQ(handOverRaw(socket, "open quarvel:///still\nend\n"), "ok\n");
}

// A second user of the machine, made for the test (tests run as root).
std::optional<passwd> otherUser() {
    const char* name = "quarvel-peer";
    // An account left by an earlier run is used again; nothing here removes it.
    if (!::getpwnam(name)) {
        const ProgramResult made = runProgram({findProgram("useradd"), "--system",
                                               "--no-create-home", "--shell", "/bin/false", name});
        if (made.exitStatus != 0) return std::nullopt;
    }
    const passwd* user = ::getpwnam(name);
    if (!user) return std::nullopt;
    // The struct is copied, but its text fields still point to storage that a later getpwnam() may
    // overwrite. Use only the numeric ids from the result, as the callers here do.
    return *user;
}

// `arguments` run as `user`.
std::vector<std::string> asUser(const passwd& user, std::vector<std::string> arguments) {
    // Puts setpriv in front of the command, which switches the ids and then runs it.
    // --clear-groups drops root's supplementary groups, which the program would otherwise keep.
    arguments.insert(arguments.begin(),
                     {findProgram("setpriv"), "--reuid=" + std::to_string(user.pw_uid),
                      "--regid=" + std::to_string(user.pw_gid), "--clear-groups"});
    return arguments;
}

// Whether `user` can run the program at `path`: not when the build lies in a folder only its
// owner may enter (a checkout made by `mktemp -d`).
bool canRun(const passwd& user, const std::string& path) {
    // Asks as that user, since root's own view would not show a parent folder the user cannot pass
    // through.
    return runProgram(asUser(user, {findProgram("test"), "-x", path})).exitStatus == 0;
}

TEST_F(ApplicationInstanceTest, NoHandOverCrossesUsersEitherWay) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a program as a second user";
    const auto user = otherUser();
    if (!user) GTEST_SKIP() << "no second user could be made (useradd failed)";
    if (!canRun(*user, URL_RECORDER))
        GTEST_SKIP() << "the second user cannot reach " << URL_RECORDER << " (a private folder)";
    // The instance runs as the other user, in a runtime folder of that user (which the user
    // can reach).
    ASSERT_EQ(::chmod(runtime.root().c_str(), 0711), 0);
    // The root folder's mode 0711 lets the other user pass through to this folder without listing
    // its neighbours. The folder itself is handed to that user and closed to the rest.
    const std::string theirs = runtime.makeDirectory("theirs");
    ASSERT_EQ(::chown(theirs.c_str(), user->pw_uid, user->pw_gid), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0700), 0);
    ChildProcess::Options options;
    options.environment = environmentWith(
        {"XDG_RUNTIME_DIR=" + theirs, "QT_QPA_PLATFORM=offscreen", "HOME=" + theirs});
    options.endsWithUs = true;
    auto instance = ChildProcess::start(asUser(*user, {URL_RECORDER}), options);
    ASSERT_TRUE(instance);
    ASSERT_EQ(lines(*instance, 1), std::vector<std::string>{"launched"});
    const std::string socket = theirs + "/quarvel/url-recorder.socket";
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0) << "the instance listens elsewhere";
    // Confirms that the instance really runs as the second user; otherwise the checks below would
    // stay within one user.
    ASSERT_EQ(info.st_uid, user->pw_uid);

    // Root reaches their socket through any folder, and is still not heard.
    EXPECT_EQ(handOverRaw(socket, "open quarvel:///from-root\nend\n"), "");
    // Our own socket path leading to theirs: the sender does not talk to them.
    runtime.makeDirectory("quarvel");
    // The folder is ours and closed to others, so its owner and mode give no reason to turn it
    // down. What is wrong is where the link inside it leads.
    ASSERT_EQ(::chmod(runtime.path("quarvel").c_str(), 0700), 0);
    runtime.makeSymlink("quarvel/url-recorder.socket", socket);
    {
        const RuntimeFolder folder(runtime.root());
        EXPECT_FALSE(
            UIApplicationHandOverURL("url-recorder", "quarvel:///proven", "com.apple.springboard"));
    }
    // Nothing reached them; their own start is heard.
    ChildProcess::Options own = options;
    // This start hands over and exits by itself, and the test waits for it below.
    own.endsWithUs = false;
    auto theirStart = ChildProcess::start(asUser(*user, {URL_RECORDER, "quarvel:///theirs"}), own);
    ASSERT_TRUE(theirStart);
    EXPECT_EQ(theirStart->waitFor(30s), 0);
    // As this is the next line after "launched", neither the URL from root nor the one sent
    // through the link was delivered.
    EXPECT_EQ(lines(*instance, 1), std::vector<std::string>{"url quarvel:///theirs"});
}

TEST_F(ApplicationInstanceTest, AStartWithoutASafeFolderRunsAloneAndSaysWhy) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to stand in for another user";
    const auto user = otherUser();
    if (!user) GTEST_SKIP() << "no second user could be made (useradd failed)";
    if (!canRun(*user, URL_RECORDER))
        GTEST_SKIP() << "the second user cannot reach " << URL_RECORDER << " (a private folder)";
    // Both of the user's folders were made by someone else (root here).
    ASSERT_EQ(::chmod(runtime.root().c_str(), 0711), 0);
    const std::string theirs = runtime.makeDirectory("theirs");
    ASSERT_EQ(::chown(theirs.c_str(), user->pw_uid, user->pw_gid), 0);
    // Made after the chown and by root, so this inner folder belongs to user 0 although its parent
    // belongs to the user.
    runtime.makeDirectory("theirs/quarvel");
    // The second place the program tries is named after the user id: id 998 would give
    // /tmp/quarvel-998. A leftover is removed first, or the mkdir below would fail.
    const std::string fallback = "/tmp/quarvel-" + std::to_string(user->pw_uid);
    std::filesystem::remove_all(fallback);
    ChildProcess::Options options;
    options.environment =
        environmentWith({"XDG_RUNTIME_DIR=" + theirs, "QT_QPA_PLATFORM=offscreen"});
    options.log = runtime.path("alone.log");
    options.endsWithUs = true;
    ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
    auto alone = ChildProcess::start(asUser(*user, {URL_RECORDER}), options);
    ASSERT_TRUE(alone);
    const auto launched = lines(*alone, 1);
    // Removed before the assertion, so that a failed launch does not leave a folder in /tmp that
    // blocks the user later. The "launched" line has been waited for by then.
    std::filesystem::remove_all(fallback);
    ASSERT_EQ(launched, std::vector<std::string>{"launched"});
    std::ifstream log(options.log);
    const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The log must name both folders that were turned down along with their owner, so that whoever
    // reads it can see why later starts will not find this instance.
    EXPECT_NE(said.find("url-recorder: runs alone"), std::string::npos) << said;
    EXPECT_NE(said.find(theirs + "/quarvel belongs to user 0"), std::string::npos) << said;
    EXPECT_NE(said.find(fallback + " belongs to user 0"), std::string::npos) << said;
}

}  // namespace
