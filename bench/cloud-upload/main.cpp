// bench-cloud-upload: uploads files to the local cloud service through the client, a version 2
// upload session (start, append, finish) and a version 1 single call, and posts the same bytes
// to the same service with `curl --data-binary @FILE` in the same run for comparison. After each
// upload it prints the uploading process's peak resident memory, with the times and whether the
// stored files are byte-exact. A 40 MiB file goes first, then the large ones: the client reads
// its chunks from the file as they are sent, so the peak after the large files should stay where
// the small one left it.
//
// bench-cloud-upload [MEGABYTES]: the version 2 file is 200 MiB by default; the version 1 file
// is 140 MiB, below that call's 150 MB limit. Runs offscreen, with its own D-Bus session and
// Secret Service (it starts itself again under dbus-run-session with gnome-keyring, in a scratch
// home), and the service on a free loopback port.

#include <glib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/cloud/dropbox_v1_session.h"
#include "platform/cloud/dropbox_v2_rest_client.h"
#include "platform/cloud/dropbox_v2_session.h"
#include "platform/foundation/application_workspace.h"
#include "tools/cloud-service/client/fake_workspace.h"
#include "tools/cloud-service/client/sign_in_browser.h"
#include "tools/cloud-service/client/upload_recorder.h"

namespace {

constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kVersion1MiB = 140;
constexpr double kCurlGoal = 1.25;  // the client's time / curl's, for the large files

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Byte `at` of every bench file: a pattern that a shifted or dropped chunk would break.
char patternByte(int64_t at) { return static_cast<char>((at * 31 + at / 4096) % 251); }

void writePattern(const std::string& path, int64_t size) {
    std::ofstream out(path, std::ios::binary);
    std::string block(kMiB, '\0');
    for (int64_t at = 0; at < size; at += kMiB) {
        for (int64_t i = 0; i < kMiB; ++i) block[size_t(i)] = patternByte(at + i);
        out.write(block.data(), std::streamsize(std::min(kMiB, size - at)));
    }
}

bool holdsPattern(const std::string& path, int64_t size) {
    std::ifstream in(path, std::ios::binary);
    std::string block(kMiB, '\0');
    int64_t at = 0;
    while (in.read(block.data(), kMiB) || in.gcount() > 0) {
        for (int64_t i = 0; i < in.gcount(); ++i)
            if (block[size_t(i)] != patternByte(at + i)) return false;
        at += in.gcount();
    }
    return at == size;
}

// Starts the service; its address, or empty. Its pid goes to `pid`.
std::string startService(const std::string& folder, GPid* pid) {
    const std::string program = CLOUD_SERVICE;
    std::vector<std::string> args = {program,           "--store",  folder + "/store",
                                     "--app-key",       "benchkey", "--app-secret-file",
                                     folder + "/secret"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out = -1;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                  pid, nullptr, &out, nullptr, nullptr))
        return {};
    std::string line;
    char c = 0;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    ::close(out);
    return line.rfind("listening ", 0) == 0 ? "http://127.0.0.1:" + line.substr(10) : "";
}

// Links `session` as a person would: the page's Allow, followed by the browser. The keyring may
// take a moment to appear on the bus.
bool link(DropboxLinkedSession& session, FakeWorkspace& desktop, const std::string& base) {
    for (int i = 0; i < 50 && !session.isLinked(); ++i) {
        session.linkFromController(nullptr);
        if (desktop.opened.empty()) return false;
        session.handleOpenURL(followSignInLink(base, desktop.opened.back(), "allow"));
        if (!session.isLinked()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return session.isLinked();
}

// Posts `file` with `curl --data-binary @FILE` and the headers given; the seconds it took, or a
// negative number when curl failed or the service did not answer 200.
double postWithCurl(const std::string& url, const std::vector<std::string>& headers,
                    const std::string& file) {
    std::vector<std::string> args = {"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}"};
    for (const std::string& header : headers) args.insert(args.end(), {"-H", header});
    args.insert(args.end(), {"--data-binary", "@" + file, url});
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gint status = 0;
    QElapsedTimer timer;
    timer.start();
    const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                  nullptr, &out, nullptr, &status, nullptr);
    const double seconds = double(timer.elapsed()) / 1000;
    const bool ok =
        ran && g_spawn_check_wait_status(status, nullptr) && out && std::string(out) == "200";
    g_free(out);
    return ok ? seconds : -1;
}

// Runs this program again inside its own D-Bus session with an unlocked keyring in `home`.
int againWithASecretService(char** argv, const std::string& home) {
    for (const char* sub : {"/data", "/config", "/cache", "/run"})
        std::filesystem::create_directories(home + sub);
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    setenv("BENCH_CLOUD_HOME", home.c_str(), 1);
    std::vector<const char*> command = {
        "dbus-run-session",
        "--",
        "sh",
        "-c",
        "printf bench | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "
        "exec \"$0\" \"$@\"",
        argv[0]};
    for (char** arg = argv + 1; *arg; ++arg) command.push_back(*arg);
    command.push_back(nullptr);
    ::execvp(command[0], const_cast<char* const*>(command.data()));
    std::perror("dbus-run-session");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* home = std::getenv("BENCH_CLOUD_HOME");
    if (!home) {
        char folder[] = "/tmp/bench-cloud-upload-XXXXXX";
        if (!::mkdtemp(folder)) return 1;
        return againWithASecretService(argv, folder);
    }
    const std::string scratch = home;
    const int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 200;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    std::filesystem::create_directories(scratch + "/store");
    std::ofstream(scratch + "/secret") << "benchsecret\n";
    GPid servicePid = 0;
    const std::string base = startService(scratch, &servicePid);
    if (base.empty()) {
        std::fprintf(stderr, "the cloud service did not start\n");
        return 1;
    }
    const std::string store = scratch + "/store";

    // A desktop whose browser only remembers the page it was asked to open.
    auto desktop = std::make_shared<FakeWorkspace>();
    desktop->opens = FakeWorkspace::onlySchemes({"http"});
    foundation::setDefaultWorkspace(desktop);
    const DropboxAddresses addresses{base, base, base};
    auto v2 =
        std::make_shared<DropboxV2Session>("benchkey", "benchsecret", kDBRootAppFolder, addresses);
    auto v1 =
        std::make_shared<DropboxV1Session>("benchkey", "benchsecret", kDBRootAppFolder, addresses);
    if (!link(*v2, *desktop, base) || !link(*v1, *desktop, base)) {
        std::fprintf(stderr, "linking failed\n");
        return 1;
    }
    const std::string bearer = "Authorization: Bearer " + v2->account()->second.accessToken;
    const DropboxV1Account v1Account = v1->account()->second;
    const std::string oauth1 =
        "Authorization: OAuth oauth_version=\"1.0\", oauth_signature_method=\"PLAINTEXT\", "
        "oauth_consumer_key=\"benchkey\", oauth_token=\"" +
        v1Account.token + "\", oauth_signature=\"benchsecret&" + v1Account.tokenSecret + "\"";

    struct Case {
        const char* protocol;
        int64_t size;
        bool large;  // held to the goals
    };
    const Case cases[] = {{"v2", 40 * kMiB, false},
                          {"v2", megabytes * kMiB, true},
                          {"v1", kVersion1MiB * kMiB, true}};
    const long peakBefore = peakResidentKiB();
    std::printf("peak RSS before any upload: %ld KiB\n", peakBefore);
    std::printf("  %-8s %8s %9s %9s %9s %8s %12s  %s\n", "protocol", "MiB", "client s", "curl s",
                "client/c", "MiB/s", "peak KiB", "stored");
    bool allGood = true, goalsMet = true;
    long peakAfterSmall = 0;
    double worstRatio = 0;
    for (const Case& c : cases) {
        const std::string name =
            "bench-" + std::string(c.protocol) + "-" + std::to_string(c.size / kMiB) + "MiB.bin";
        const std::string local = scratch + "/" + name;
        writePattern(local, c.size);
        const bool v2Case = std::string(c.protocol) == "v2";

        // curl first, the same bytes to the same service, to a name of its own.
        const std::string curlName = "curl-" + name;
        const double curlSeconds =
            v2Case ? postWithCurl(base + "/2/files/upload",
                                  {bearer, "Content-Type: application/octet-stream",
                                   "Dropbox-API-Arg: {\"path\": \"/" + curlName + "\"}"},
                                  local)
                   : postWithCurl(base + "/1/files_put/sandbox/" + curlName,
                                  {oauth1, "Content-Type: application/octet-stream"}, local);
        const bool curlExact = curlSeconds >= 0 && holdsPattern(store + "/" + curlName, c.size);
        std::remove((store + "/" + curlName).c_str());

        auto recorder = std::make_shared<UploadRecorder>();
        std::shared_ptr<DBRestClient> client;
        if (v2Case) {
            auto v2Client = std::static_pointer_cast<DropboxV2RestClient>(v2->makeRestClient());
            // The small file goes through a session too, so both take the same path.
            if (c.size <= DropboxV2RestClient::kSingleUploadLimit)
                v2Client->setChunking(DropboxV2RestClient::kChunkSize,
                                      DropboxV2RestClient::kChunkSize);
            client = v2Client;
        } else {
            client = v1->makeRestClient();
        }
        client->setDelegate(recorder);
        QElapsedTimer timer;
        timer.start();
        client->uploadFile(name, "/", std::nullopt, local);
        while (!recorder->ended() && timer.elapsed() < 600'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const double seconds = double(timer.elapsed()) / 1000;
        const bool exact = holdsPattern(store + "/" + name, c.size);
        const std::string result = recorder->events.empty() ? "no answer" : recorder->events.back();
        const bool uploaded = result == "uploaded /" + name + " from " + local;
        allGood = allGood && exact && uploaded && curlExact;
        const long peak = peakResidentKiB();
        if (!c.large) peakAfterSmall = peak;
        const double ratio = curlSeconds > 0 ? seconds / curlSeconds : 0;
        if (c.large) {
            worstRatio = std::max(worstRatio, ratio);
            goalsMet = goalsMet && uploaded && curlExact && ratio <= kCurlGoal;
        }
        std::printf("  %-8s %8lld %9.2f %9.2f %9.2f %8.0f %12ld  %s%s, %d progress updates\n",
                    c.protocol, static_cast<long long>(c.size / kMiB), seconds, curlSeconds, ratio,
                    double(c.size / kMiB) / seconds, peak,
                    uploaded ? (exact ? "byte-exact" : "DIFFERENT") : result.c_str(),
                    curlExact ? "" : " (curl's upload failed or differs)",
                    int(recorder->progress.size()));
        std::remove(local.c_str());
        std::remove((store + "/" + name).c_str());
    }
    // Flat: the large files raise the peak by less than one chunk of a session.
    const long growthKiB = peakResidentKiB() - peakAfterSmall;
    const bool flat = growthKiB * 1024 < DropboxV2RestClient::kChunkSize;
    std::printf(
        "  goal: the %lld MiB (v2) and %lld MiB (v1) uploads within %.2f x curl's time: worst "
        "%.2f (%s); peak memory flat after the 40 MiB file, under one %lld MiB chunk more: "
        "%+ld KiB (%s)\n",
        static_cast<long long>(megabytes), static_cast<long long>(kVersion1MiB), kCurlGoal,
        worstRatio, goalsMet ? "met" : "MISSED",
        static_cast<long long>(DropboxV2RestClient::kChunkSize / kMiB), growthKiB,
        flat ? "met" : "MISSED");
    v2->unlinkAll();
    v1->unlinkAll();
    ::kill(servicePid, SIGTERM);
    std::filesystem::remove_all(scratch);
    return allGood ? 0 : 1;
}
