// GIO before Qt: Qt's `signals` keyword would break GIO's headers.
#include <gio/gio.h>

#include "tests/message-ui/message_ui_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/support/run_program.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

bool acceptsConnections(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Reads every message file of a folder with Python's own MIME parser.
constexpr const char* kDecoder = R"(
import email, email.policy, json, os, sys
out = []
for name in sorted(os.listdir(sys.argv[1])):
    with open(os.path.join(sys.argv[1], name), 'rb') as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    parts = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        parts.append({'type': part.get_content_type(),
                      'filename': part.get_filename() or '',
                      'disposition': part.get_content_disposition() or '',
                      'hex': part.get_payload(decode=True).hex()})
    out.append({'to': str(msg.get('To', '')), 'subject': str(msg.get('Subject', '')),
                'from': str(msg.get('From', '')), 'rcpt': str(msg.get('X-RcptTo', '')),
                'unsent': str(msg.get('X-Unsent', '')), 'parts': parts})
print(json.dumps(out))
)";

// Whether `name` has an owner on the bus at `address`, asked over a connection of its own so
// that the process's shared session connection is not made before the tests need it.
bool busNameHasOwner(const std::string& address, const char* name) {
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, &error);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return owned;
}

}  // namespace

// ---- ChildProcess

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                const Options& options) {
    std::vector<std::string> args = argv, env = options.environment;
    std::vector<char*> argp = pointers(args), envp = pointers(env);
    int out[2], in[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    if (options.input && pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return std::nullopt;
    }
    const std::string log = options.log.empty() ? "/dev/null" : options.log;
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        if (options.endsWithUs) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
        }
        int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int nothing = open("/dev/null", O_RDONLY);
        dup2(in[0] >= 0 ? in[0] : nothing, 0);
        dup2(out[1], 1);
        if (err >= 0) dup2(err, 2);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    if (in[0] >= 0) close(in[0]);
    if (pid < 0) {
        close(out[0]);
        if (in[1] >= 0) close(in[1]);
        return std::nullopt;
    }
    if (options.input) {
        // Small enough for the pipe's buffer.
        ssize_t ignored = write(in[1], options.input->data(), options.input->size());
        (void)ignored;
        close(in[1]);
    }
    ChildProcess child;
    child.pid_ = pid;
    child.output_ = out[0];
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), output_(other.output_), buffered_(std::move(other.buffered_)) {
    other.pid_ = -1;
    other.output_ = -1;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        wait();
    }
    if (output_ >= 0) close(output_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (true) {
        size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        pollfd fd{output_, POLLIN, 0};
        int ready = poll(&fd, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        ssize_t n = read(output_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

std::string ChildProcess::readToEnd(std::chrono::milliseconds wait, int* exitStatus,
                                    bool* finished) {
    const auto deadline = Clock::now() + wait;
    std::string out = std::move(buffered_);
    buffered_.clear();
    *finished = true;
    while (true) {
        pollfd fd{output_, POLLIN, 0};
        int ready = poll(&fd, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            *finished = false;
            kill(pid_, SIGKILL);
            break;
        }
        char chunk[4096];
        ssize_t n = read(output_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(chunk, static_cast<size_t>(n));
    }
    *exitStatus = this->wait();
    return out;
}

int ChildProcess::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- Programs, environment, buses

std::string findProgram(const std::string& name) {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream list(path);
        for (std::string folder; std::getline(list, folder, ':');) {
            if (!folder.empty()) folders.push_back(folder);
        }
    }
    folders.insert(folders.end(), {"/usr/bin", "/usr/sbin", "/bin"});
    for (const auto& folder : folders) {
        std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::vector<std::string> environmentWith(const std::vector<std::string>& changes,
                                         const std::vector<std::string>& removed) {
    std::map<std::string, std::string> entries;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        entries[entry.substr(0, entry.find('='))] = entry;
    }
    for (const auto& name : removed) entries.erase(name);
    for (const auto& entry : changes) entries[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> out;
    for (auto& [name, entry] : entries) out.push_back(entry);
    return out;
}

std::optional<PrivateBus> startPrivateBus(const std::string& folder, bool endsWithUs,
                                          std::string* problem) {
    const std::string daemon = findProgram("dbus-daemon");
    if (daemon.empty()) {
        *problem = "dbus-daemon is not installed";
        return std::nullopt;
    }
    fs::create_directories(folder);
    const std::string config = folder + "/bus.conf";
    std::ofstream(config)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)"
        << folder << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    ChildProcess::Options options;
    options.environment = environmentWith({}, {"DBUS_SESSION_BUS_ADDRESS"});
    options.log = folder + "/dbus-daemon.log";
    options.endsWithUs = endsWithUs;
    auto child = ChildProcess::start(
        {daemon, "--nofork", "--config-file=" + config, "--print-address=1"}, options);
    if (!child) {
        *problem = "dbus-daemon cannot be started";
        return std::nullopt;
    }
    auto address = child->readLine(std::chrono::seconds(20));
    if (!address || address->empty()) {
        *problem = "dbus-daemon printed no address";
        return std::nullopt;
    }
    return PrivateBus{std::move(*child), *address};
}

// ---- PrivateSecretService

const PrivateSecretService& PrivateSecretService::shared() {
    // Never destroyed: the bus must outlive every connection the process made to it.
    static const PrivateSecretService* const service = new PrivateSecretService;
    return *service;
}

PrivateSecretService::PrivateSecretService() : folder_(std::make_unique<TempTree>()) {
    const std::string keyring = findProgram("gnome-keyring-daemon");
    if (keyring.empty()) {
        problem_ = "gnome-keyring-daemon is not installed";
        return;
    }
    // The bus gets SIGTERM when this process ends; gnome-keyring follows its bus.
    auto bus = startPrivateBus(folder_->path("bus"), true, &problem_);
    if (!bus) return;
    bus->daemon.release();
    const std::string home = folder_->makeDirectory("home");
    const std::string runtime = folder_->makeDirectory("run");
    chmod(runtime.c_str(), 0700);
    ChildProcess::Options options;
    options.environment =
        environmentWith({"DBUS_SESSION_BUS_ADDRESS=" + bus->address, "HOME=" + home,
                         "XDG_DATA_HOME=" + home + "/data", "XDG_CONFIG_HOME=" + home + "/config",
                         "XDG_CACHE_HOME=" + home + "/cache", "XDG_RUNTIME_DIR=" + runtime},
                        {"DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"});
    options.log = folder_->path("gnome-keyring.log");
    // The login keyring is made and unlocked with this password, read from standard input.
    options.input = "quarvel-test-keyring";
    auto starter = ChildProcess::start({keyring, "--unlock", "--components=secrets",
                                        "--control-directory=" + runtime + "/keyring"},
                                       options);
    // The starter exits once the daemon it left behind is running.
    int status = -1;
    bool finished = false;
    if (starter) starter->readToEnd(std::chrono::seconds(30), &status, &finished);
    if (!starter || !finished || status != 0) {
        problem_ = "gnome-keyring-daemon did not start (see " + options.log + ")";
        return;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!busNameHasOwner(bus->address, "org.freedesktop.secrets")) {
        if (Clock::now() > deadline) {
            problem_ = "gnome-keyring-daemon is not on the bus (see " + options.log + ")";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
}

int secretItemCount(const std::map<std::string, std::string>& attributes) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) return -1;
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection) {
        g_clear_error(&error);
        return -1;
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [name, value] : attributes) {
        g_variant_builder_add(&builder, "{ss}", name.c_str(), value.c_str());
    }
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "SearchItems", g_variant_new("(a{ss})", &builder),
        G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    int count = -1;
    if (reply) {
        GVariant* unlocked = nullptr;
        GVariant* locked = nullptr;
        g_variant_get(reply, "(@ao@ao)", &unlocked, &locked);
        count = static_cast<int>(g_variant_n_children(unlocked) + g_variant_n_children(locked));
        g_variant_unref(unlocked);
        g_variant_unref(locked);
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    return count;
}

// ---- LocalMailServer

std::string pythonWith(const std::string& module) {
    std::vector<std::string> candidates = {"/usr/bin/python3"};
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');) {
            if (!dir.empty()) candidates.push_back(dir + "/python3");
        }
    }
    for (const auto& python : candidates) {
        if (access(python.c_str(), X_OK) != 0) continue;
        if (runProgram({python, "-c", "import " + module}).exitStatus == 0) return python;
    }
    return "";
}

int freeLocalPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

std::unique_ptr<LocalMailServer> LocalMailServer::start(std::string* problem) {
    std::unique_ptr<LocalMailServer> server(new LocalMailServer);
    server->python_ = pythonWith("aiosmtpd");
    if (server->python_.empty()) {
        *problem = "python3 with aiosmtpd is not installed";
        return nullptr;
    }
    server->port_ = freeLocalPort();
    std::vector<std::string> argv = {server->python_,
                                     "-m",
                                     "aiosmtpd",
                                     "-n",
                                     "-l",
                                     "127.0.0.1:" + std::to_string(server->port_),
                                     "-c",
                                     "aiosmtpd.handlers.Mailbox",
                                     server->folder_.path("maildir")};
    ChildProcess::Options options;
    options.environment = environmentWith({});
    options.log = server->folder_.path("server.log");
    auto child = ChildProcess::start(argv, options);
    if (!child) {
        *problem = "the SMTP server cannot be started";
        return nullptr;
    }
    server->process_.emplace(std::move(*child));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!acceptsConnections(server->port_)) {
        if (Clock::now() > deadline) {
            *problem = "the SMTP server is silent (see " + options.log + ")";
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return server;
}

Json LocalMailServer::messages() const {
    std::error_code ec;
    const std::string received = folder_.path("maildir/new");
    if (!fs::exists(received, ec)) return parseJson("[]").value();
    return decodeMessages(received);
}

Json decodeMessages(const std::string& folder) {
    static const std::string python = pythonWith("email");
    if (python.empty()) {
        ADD_FAILURE() << "python3 is not installed";
        return Json{};
    }
    ProgramResult decoded = runProgram({python, "-c", kDecoder, folder});
    EXPECT_EQ(decoded.exitStatus, 0) << decoded.err;
    std::string error;
    auto json = parseJson(decoded.out, &error);
    EXPECT_TRUE(json) << error << "\n" << decoded.out;
    return json ? *json : Json{};
}

std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

std::string textOf(const Json& part) {
    std::string text;
    for (char c : fromHex(part["hex"].str())) {
        if (c != '\r') text += c;
    }
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// ---- Fixtures

void MessageUITest::SetUp() {
    UIKitTest::SetUp();
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"QUARVEL_ROOT", scratch.makeDirectory("device")},
        {"XDG_DATA_HOME", scratch.makeDirectory("data")},
        {"HOME", scratch.makeDirectory("home")},
    };
    for (const auto& [name, value] : environment) {
        const char* old = std::getenv(name.c_str());
        savedEnvironment_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
}

void MessageUITest::TearDown() {
    UIKitTest::TearDown();
    for (const auto& [name, value] : savedEnvironment_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

void MessageUITest::writeMailSettings(const foundation::PlistDictionary& settings) {
    scratch.makeDirectory("device/var/mobile/Library/Preferences");
    ASSERT_TRUE(foundation::writeDictionaryToFile(
        settings,
        scratch.path("device/var/mobile/Library/Preferences/com.orvandel.quarvel.mail.plist")));
}

std::string MessageUITest::uniqueName(const std::string& base) const {
    static std::atomic<int> counter{0};
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return base + "." + info->name() + "." + std::to_string(getpid()) + "." +
           std::to_string(++counter);
}

std::vector<std::string> MessageUITest::draftFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(draftsFolder(), ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void SecretServiceTest::SetUp() {
    MessageUITest::SetUp();
    const auto& service = PrivateSecretService::shared();
    if (!service.ready()) GTEST_SKIP() << "no Secret Service here: " << service.problem();
}
