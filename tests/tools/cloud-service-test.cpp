// The local cloud service as a client meets it, run as its own process: names it must refuse
// without getting stuck, bodies larger than the memory it may use, upload sessions that are
// never finished, and test controls called without their parameters.

#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cloud/dropbox_link.h"
#include "tests/support/cloud_service.h"
#include "tests/support/temp_tree.h"
#include "tools/cloud-service/service.h"

namespace {

using Json = nlohmann::json;

// The service is started with this secret, and both the version 1 sign-in tag and the version 1
// signature are made from it, so the two sides must share this one constant.
constexpr const char* kSecret = "s3cr3tappsecret";

// The byte at `offset` of the large bodies: a pattern that shows a lost or moved block.
char patternByte(size_t offset) { return char((offset * 131 + offset / 4096) & 0xff); }

// The value of `name` in the query of `url`, undecoded.
std::string queryValue(const std::string& url, const std::string& name) {
    // The search is plain text and takes the first match, so `name` must not be the tail of an
    // earlier parameter's name. Asking for oauth_token does not hit oauth_token_secret, because
    // the equals sign is part of what is searched for.
    const size_t at = url.find(name + "=");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 1;
    // For "a?code=X&state=s" and "code", the name is at 2, the value starts at 2 + 4 + 1 = 7 and
    // the & is at 8, which leaves one character. Without a later & the length is huge and substr
    // stops at the end of the text.
    return url.substr(start, url.find('&', start) - start);
}

// The pid of this process's child running `program`, or -1.
pid_t childRunning(const std::string& program) {
    // The search walks the process folders in /proc, keeps those whose parent is this process, and
    // compares the file each one executes with `program`. The link gives a resolved absolute path,
    // so `program` has to be written the same way. If several children match, the last one read
    // wins.
    DIR* proc = ::opendir("/proc");
    pid_t found = -1;
    // If /proc could not be opened the loop ends at once and the answer stays -1.
    while (const dirent* entry = proc ? ::readdir(proc) : nullptr) {
        const pid_t pid = std::atoi(entry->d_name);
        // atoi gives 0 for entries that are not numbers, such as "self", so they are passed over.
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The second field is the command name in parentheses, which may itself hold blanks or
        // parentheses. Parsing therefore starts after the last one. A process that ended meanwhile
        // leaves an empty line, which has none and is skipped.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        pid_t parent = 0;
        std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent);
        char exe[4096] = {};
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        // readlink writes no terminating NUL. The buffer starts zeroed and its last byte is held
        // back, so the result can be compared as a C string.
        if (parent == ::getpid() && ::readlink(link.c_str(), exe, sizeof exe - 1) > 0 &&
            program == exe)
            found = pid;
    }
    if (proc) ::closedir(proc);
    return found;
}

// Every test gets a fixture of its own, and with it a new scratch folder, service process and pair
// of sign-ins. SetUp leaves `bearer` and `v1Authorization` ready, and the request helpers below
// depend on them.
class CloudServiceProgram : public testing::Test {
  protected:
    void SetUp() override {
        // A service that drops a connection mid-body fails the test, not the test program.
        std::signal(SIGPIPE, SIG_IGN);
        std::string problem;
        // A failed assertion here keeps the test body from running, so the tests can count on a
        // started service and valid credentials.
        ASSERT_TRUE(service.start(problem)) << problem;
        client = std::make_unique<httplib::Client>(service.base());
        // An answer that does not come in this time counts as none: the service is stuck.
        client->set_read_timeout(60, 0);
        client->set_write_timeout(60, 0);
        // Version 2: a code for a PKCE challenge, exchanged for an access token.
        const std::string verifier(64, 'v');
        const std::string redirect = "db-" + service.appKey() + "://2/token";
        // The client does not follow redirects by default, which is what is wanted: the 302 leads
        // to the app's own URL scheme, and the code is read from its Location header instead.
        const auto allowed =
            client->Get("/oauth2/allow?client_id=" + service.appKey() +
                        "&response_type=code&code_challenge_method=S256&code_challenge=" +
                        cloud::codeChallenge(verifier) + "&redirect_uri=" +
                        httplib::detail::encode_query_param(redirect) + "&state=s");
        ASSERT_TRUE(allowed && allowed->status == 302);
        // The exchange repeats the redirect address and shows the verifier itself, of which the
        // first request carried only the challenge. 64 characters is within the 43 to 128 that
        // PKCE allows.
        const auto token = client->Post(
            "/oauth2/token",
            httplib::Params{{"grant_type", "authorization_code"},
                            {"code", queryValue(allowed->get_header_value("Location"), "code")},
                            {"client_id", service.appKey()},
                            {"redirect_uri", redirect},
                            {"code_verifier", verifier}});
        ASSERT_TRUE(token && token->status == 200) << (token ? token->body : "no answer");
        bearer = "Bearer " + Json::parse(token->body).value("access_token", "");
        // Version 1: the token Allow on the sign-in page gives.
        const std::string callback =
            service.followSignIn(service.base() + "/1/connect_login?k=" + service.appKey() +
                                     "&s=" + cloud::appSecretTag(kSecret) + "&state=s",
                                 "allow");
        // With PLAINTEXT the signature is no hash: it is the app secret and the token secret
        // joined by "&". Both token values come from the query of the address the sign-in ended
        // at.
        v1Authorization = "OAuth oauth_signature_method=\"PLAINTEXT\", oauth_consumer_key=\"" +
                          service.appKey() + "\", oauth_token=\"" +
                          queryValue(callback, "oauth_token") + "\", oauth_signature=\"" + kSecret +
                          "&" + queryValue(callback, "oauth_token_secret") + "\"";
        // An empty token means that sign-in did not end in a grant. The test stops here and shows
        // the address, before a later request can fail for a less obvious reason.
        ASSERT_FALSE(queryValue(callback, "oauth_token").empty()) << callback;
    }

    httplib::Headers contentHeaders(const Json& argument) const {
        return {{"Authorization", bearer}, {"Dropbox-API-Arg", argument.dump()}};
    }
    httplib::Result upload(const std::string& name, const std::string& body) {
        return client->Post(
            "/2/files/upload",
            contentHeaders({{"path", "/" + name}, {"mode", "add"}, {"autorename", true}}), body,
            "application/octet-stream");
    }
    // `encodedName` goes into the path as it is, so the caller must have percent-encoded it. That
    // is how a test can send %00.
    httplib::Result v1Put(const std::string& encodedName, const std::string& body) {
        return client->Post("/1/files_put/sandbox/" + encodedName + "?overwrite=false",
                            httplib::Headers{{"Authorization", v1Authorization}}, body,
                            "application/octet-stream");
    }
    // `size` bytes of the pattern, sent as they are made.
    httplib::Result postPattern(const std::string& path, const httplib::Headers& headers,
                                size_t size) {
        // httplib calls this provider again and again, with the offset reached so far and the
        // length still to send, until `size` bytes are out. The test itself thus holds one block
        // at a time.
        return client->Post(
            path, headers, size,
            [](size_t offset, size_t length, httplib::DataSink& sink) {
                std::string block(std::min<size_t>(length, 1 << 20), '\0');
                // The pattern depends on the position in the whole body, not in the block. The
                // multiplied part alone repeats every 256 bytes; the division sets pages apart, so
                // byte 0 is 0 and byte 4096 is 1.
                for (size_t i = 0; i < block.size(); ++i) block[i] = patternByte(offset + i);
                return sink.write(block.data(), block.size());
            },
            "application/octet-stream");
    }
    // Whether the stored file `name` is exactly `size` bytes of the pattern.
    ::testing::AssertionResult storedPattern(const std::string& name, size_t size) const {
        std::ifstream in(service.storeFolder() + "/" + name, std::ios::binary);
        std::vector<char> block(1 << 20);
        size_t offset = 0;
        // The last, partial read fails but still delivers bytes, hence the check of gcount. A file
        // of 2.5 MiB takes two full reads, one of 512 KiB, and one of nothing that ends the loop.
        while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0) {
            for (std::streamsize i = 0; i < in.gcount(); ++i, ++offset)
                if (block[size_t(i)] != patternByte(offset))
                    return ::testing::AssertionFailure() << name << " differs at " << offset;
        }
        // This catches a file that is cut short or too long although its bytes match. A file that
        // cannot be opened ends up here with 0 bytes.
        if (offset != size)
            return ::testing::AssertionFailure() << name << " holds " << offset << " bytes";
        return ::testing::AssertionSuccess();
    }

    // Members are built in this order and destroyed in reverse: the service takes its folder from
    // `scratch`, so `scratch` must come first and outlive it.
    TempTree scratch;
    LocalCloudService service{CLOUD_SERVICE, scratch.root(), uniqueCloudAppKey(), kSecret, true};
    std::unique_ptr<httplib::Client> client;
    std::string bearer, v1Authorization;
};

TEST_F(CloudServiceProgram, ANameWithANulByteIsRefusedAndLaterUploadsStillWork) {
    // With x stored, a name cut off at its NUL byte would be one that is already taken.
    ASSERT_TRUE(upload("x", "taken"));
    // The requests are wrapped in functions so that each is sent inside the loop, next to its
    // check. The string lengths are given outright, as a literal would otherwise end at its NUL.
    const struct {
        const char* name;
        std::function<httplib::Result()> send;
    } cases[] = {
        {"version 1", [&] { return v1Put("x%00z", "nul"); }},
        {"version 2", [&] { return upload(std::string("x\0z", 3), "nul"); }},
        {"version 2, stem and extension",
         [&] { return upload(std::string("x\0z.txt", 7), "nul"); }},
    };
    for (const auto& c : cases) {
        const auto answer = c.send();
        // An empty result means no HTTP answer arrived at all, which is a different failure from a
        // wrong status and ends the test.
        ASSERT_TRUE(answer) << c.name << ": no answer, the service is stuck";
        EXPECT_GE(answer->status, 400) << c.name;
        EXPECT_LT(answer->status, 500) << c.name;
    }
    const auto later = upload("later.txt", "fine");
    ASSERT_TRUE(later) << "a later upload waits for ever";
    EXPECT_EQ(later->status, 200);
    EXPECT_EQ(service.stored("later.txt"), "fine");
    // The count also shows that none of the refused bodies left a file under some other name.
    EXPECT_EQ(service.storedCount(), 2u) << "x and later.txt only";
}

TEST_F(CloudServiceProgram, BodiesLargerThanTheMemoryTheServiceMayUseAreStoredWhole) {
    // The service may hold less data than one upload (its threads' stacks count too), so none
    // may be held in memory whole.
    const pid_t pid = childRunning(CLOUD_SERVICE);
    // -1 must not get any further, since prlimit needs the pid of the running service.
    ASSERT_GT(pid, 0);
    // The limit is 512 MiB and each body 640 MiB. It is set from outside on the running child, so
    // the test program keeps its own limits.
    const rlim_t limit = 512u << 20;
    const rlimit data{limit, limit};
    ASSERT_EQ(::prlimit(pid, RLIMIT_DATA, &data, nullptr), 0);
    const size_t large = 640u << 20;

    const auto v1 = postPattern("/1/files_put/sandbox/one.bin?overwrite=false",
                                {{"Authorization", v1Authorization}}, large);
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->status, 200) << v1->body;
    EXPECT_TRUE(storedPattern("one.bin", large));

    const auto v2 = postPattern(
        "/2/files/upload",
        contentHeaders({{"path", "/two.bin"}, {"mode", "add"}, {"autorename", true}}), large);
    ASSERT_TRUE(v2);
    EXPECT_EQ(v2->status, 200) << v2->body;
    EXPECT_TRUE(storedPattern("two.bin", large));

    // An upload session with one large append.
    const auto started =
        client->Post("/2/files/upload_session/start", contentHeaders(Json::object()), "",
                     "application/octet-stream");
    ASSERT_TRUE(started && started->status == 200);
    const std::string id = Json::parse(started->body).value("session_id", "");
    // The cursor's offset is the number of bytes the session already holds. The start request had
    // an empty body, so it is 0 here and `large` when the session is finished.
    const auto appended =
        postPattern("/2/files/upload_session/append_v2",
                    contentHeaders({{"cursor", {{"session_id", id}, {"offset", 0}}}}), large);
    ASSERT_TRUE(appended);
    EXPECT_EQ(appended->status, 200) << appended->body;
    const auto finished =
        client->Post("/2/files/upload_session/finish",
                     contentHeaders({{"cursor", {{"session_id", id}, {"offset", large}}},
                                     {"commit", {{"path", "/three.bin"}, {"mode", "add"}}}}),
                     "", "application/octet-stream");
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, 200) << finished->body;
    EXPECT_TRUE(storedPattern("three.bin", large));
}

TEST_F(CloudServiceProgram, UnfinishedUploadSessionsExpireByAgeAndByCount) {
    // The session starts with a body of one byte, which is why the append in `alive` gives offset
    // 1.
    const auto start = [&] {
        const auto answer =
            client->Post("/2/files/upload_session/start", contentHeaders(Json::object()), "a",
                         "application/octet-stream");
        EXPECT_TRUE(answer && answer->status == 200);
        return answer ? Json::parse(answer->body).value("session_id", "") : "";
    };
    // Whether the session still takes its next append.
    const auto alive = [&](const std::string& id) {
        // The append is empty, so the session stays at offset 1 and can be asked again with the
        // same cursor.
        const auto answer =
            client->Post("/2/files/upload_session/append_v2",
                         contentHeaders({{"cursor", {{"session_id", id}, {"offset", 1}}}}), "",
                         "application/octet-stream");
        return answer && answer->status == 200;
    };

    const std::string old = start();
    // The session is shown to work before it is aged, so that its later refusal can be put down to
    // age.
    ASSERT_TRUE(alive(old));
    // The test control makes sessions one second older than their lifetime, which spares the test
    // the wait. `fresh` is started afterwards and is not affected.
    const auto aged =
        client->Post("/test/age-upload-sessions?seconds=" +
                         std::to_string(std::chrono::seconds(kUploadSessionLifetime).count() + 1),
                     "", "text/plain");
    ASSERT_TRUE(aged && aged->status == 200);
    const std::string fresh = start();
    EXPECT_FALSE(alive(old)) << "a session unused for longer than its lifetime is gone";
    EXPECT_TRUE(alive(fresh));

    std::vector<std::string> ids = {fresh};
    // With `fresh` this makes kMostUploadSessions + 3 sessions, three over the limit. If the limit
    // were 4, seven would be started, four would still answer and the first three would be gone.
    for (size_t i = 1; i < kMostUploadSessions + 3; ++i) ids.push_back(start());
    size_t open = 0;
    for (const auto& id : ids) open += alive(id);
    EXPECT_EQ(open, kMostUploadSessions);
    EXPECT_FALSE(alive(ids.front())) << "the least recently used go first";
    EXPECT_TRUE(alive(ids.back()));
}

TEST_F(CloudServiceProgram, RefusalControlsWithoutTheirParametersAreAnsweredNotThrown) {
    // The queries lack one or both parameters, or hold a value that is no number, negative, too
    // large for 32 bits, or followed by other text. Each must be answered with 400 and leave no
    // refusal behind.
    for (const char* query :
         {"", "?status=429", "?count=1", "?status=abc&count=1", "?status=429&count=-1",
          "?status=99999999999&count=1", "?status=429&count=1x"}) {
        const auto answer = client->Post(std::string("/test/refuse") + query, "", "text/plain");
        ASSERT_TRUE(answer) << query;
        EXPECT_EQ(answer->status, 400) << query;
    }
    EXPECT_EQ(upload("after.txt", "ok")->status, 200) << "nothing was refused meanwhile";
    // A valid order follows, to show that the control does work. A count of 1 covers one request:
    // the next upload gets 503 and the one after it succeeds.
    const auto refuse = client->Post("/test/refuse?status=503&count=1", "", "text/plain");
    ASSERT_TRUE(refuse && refuse->status == 200);
    EXPECT_EQ(upload("refused.txt", "no")->status, 503);
    EXPECT_EQ(upload("again.txt", "yes")->status, 200);
}

}  // namespace
