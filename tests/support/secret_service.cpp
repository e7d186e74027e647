// GIO before Qt: Qt's `signals` keyword would break GIO's headers.
#include <gio/gio.h>

#include "tests/support/secret_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Whether `name` has an owner on the bus at `address`, asked over a connection of its own so
// that the process's shared session connection is not made before the tests need it.
bool busNameHasOwner(const std::string& address, const char* name) {
    GError* error = nullptr;
    // The message-bus flag makes GDBus say Hello while the connection is set up, which a bus
    // demands before it answers other calls.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // A bus that cannot be reached counts as a name without an owner, so the constructor's polling
    // loop just tries again until its deadline.
    if (!connection) {
        g_clear_error(&error);
        return false;
    }
    // The call takes over the floating argument tuple, so nothing here frees it. A reply of
    // another type than "(b)" comes back as an error, and so does no reply within 5000 ms.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, &error);
    // It stays FALSE when the call fails. It has to be a gboolean, since g_variant_get writes an
    // int-sized value for "b", more than a C++ bool holds.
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

// ---- Buses

std::optional<PrivateBus> startPrivateBus(const std::string& folder, bool endsWithUs,
                                          std::string* problem) {
    // Writes a bus configuration, runs dbus-daemon on it and learns the address from the daemon's
    // standard output. Each failure returns nullopt with the reason in `problem`, which is written
    // unchecked and so must not be null.
    const std::string daemon = findProgram("dbus-daemon");
    if (daemon.empty()) {
        *problem = "dbus-daemon is not installed";
        return std::nullopt;
    }
    // The configuration, the socket and the log all go into this folder, so it has to exist before
    // any of them. A folder that is already there is fine.
    fs::create_directories(folder);
    const std::string config = folder + "/bus.conf";
    // The unnamed stream is closed at the end of this statement, so the whole file is on disk
    // before the daemon reads it. "unix:dir=" lets the daemon choose the socket's name, which is
    // why its address must be read back. No service folder is listed, so the bus has nothing to
    // activate.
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
    // With --nofork the daemon stays the very child started here, so holding the child means
    // holding the bus. --print-address=1 sends the address to standard output, where readLine
    // picks it up.
    auto child = ChildProcess::start(
        {daemon, "--nofork", "--config-file=" + config, "--print-address=1"}, options);
    if (!child) {
        *problem = "dbus-daemon cannot be started";
        return std::nullopt;
    }
    // The daemon prints its address once it listens, so this read is also the wait for a usable
    // bus.
    auto address = child->readLine(std::chrono::seconds(20));
    if (!address || address->empty()) {
        *problem = "dbus-daemon printed no address";
        return std::nullopt;
    }
    // The child moves into the result, so from here the caller decides how long the bus lives.
    return PrivateBus{std::move(*child), *address};
}

// ---- PrivateSecretService

const PrivateSecretService& PrivateSecretService::shared() {
    // Never destroyed: the bus must outlive every connection the process made to it. Its folder
    // goes at exit all the same, or every test process would leave one in the scratch folder.
    static const PrivateSecretService* const service = [] {
        // The constructor reports failure through problem_ rather than by throwing, so a failed
        // start is kept as well: later calls return the same object, not ready, and start nothing
        // again.
        auto* made = new PrivateSecretService;
        // std::atexit takes a plain function, which can capture nothing; the handler can read
        // these two because they are static.
        static const pid_t owner = ::getpid();
        static const std::string folder = made->folder_->root();
        // Registered after `folder` is built, the handler runs before that string is destroyed.
        std::atexit([] {
            // A forked child (a death test) exits through here too: the folder is its parent's.
            if (::getpid() != owner) return;
            // The error code keeps remove_all from throwing on a file system error; an exception
            // leaving an exit handler would terminate the program.
            std::error_code ec;
            fs::remove_all(folder, ec);
        });
        return made;
    }();
    return *service;
}

// Starts the bus, then the keyring on it, then waits for the keyring's bus name, each step needing
// the one before. Every early return leaves problem_ set, and ready() rests on that.
PrivateSecretService::PrivateSecretService() : folder_(std::make_unique<TempTree>()) {
    const std::string keyring = findProgram("gnome-keyring-daemon");
    if (keyring.empty()) {
        problem_ = "gnome-keyring-daemon is not installed";
        return;
    }
    // The bus gets SIGTERM when this process ends; gnome-keyring follows its bus.
    auto bus = startPrivateBus(folder_->path("bus"), true, &problem_);
    // startPrivateBus has already put the reason into problem_.
    if (!bus) return;
    // `bus` is a local of this constructor, while the daemon has to run on after it returns.
    bus->daemon.release();
    const std::string home = folder_->makeDirectory("home");
    const std::string runtime = folder_->makeDirectory("run");
    // The XDG rules want the runtime folder open to its owner alone.
    chmod(runtime.c_str(), 0700);
    ChildProcess::Options options;
    // The bus address is passed explicitly because this process's own variable is set only at the
    // end. HOME and the XDG folders keep the keyring's files in the scratch folder, and
    // GNOME_KEYRING_CONTROL could point at a keyring daemon already running on the desktop.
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
    // These starting values read as failure, so a starter that tells nothing about its exit is not
    // taken for a success.
    bool finished = false;
    if (starter) starter->readToEnd(std::chrono::seconds(30), &status, &finished);
    if (!starter || !finished || status != 0) {
        problem_ = "gnome-keyring-daemon did not start (see " + options.log + ")";
        return;
    }
    // The starter's exit does not prove that the service owns its name yet, so the bus is asked
    // every 50 ms. The deadline is looked at only after a failed try: at least one question is
    // asked, and a slow one can carry the wait past 20 seconds.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!busNameHasOwner(bus->address, "org.freedesktop.secrets")) {
        if (Clock::now() > deadline) {
            problem_ = "gnome-keyring-daemon is not on the bus (see " + options.log + ")";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Set last, once the name has an owner. connectToSecretService finds the bus through this
    // variable, and the 1 replaces a value already there.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus->address.c_str(), 1);
}

namespace {

// A connection of its own to the process's Secret Service bus, or null (`problem` says why).
GDBusConnection* connectToSecretService(std::string* problem) {
    // This goes to whatever bus the variable names, so PrivateSecretService::shared() must have
    // run before.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) {
        if (problem) *problem = "no session bus";
        return nullptr;
    }
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    // The message is copied before g_clear_error frees it.
    if (!connection && problem) *problem = std::string("cannot reach the bus: ") + error->message;
    g_clear_error(&error);
    return connection;
}

// Drops the caller's reference, so the pointer must not be used afterwards.
void disconnect(GDBusConnection* connection) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
}

// The Secret Service's SearchItems for exactly `attributes` (none: every item): its reply
// "(aoao)", the unlocked items then the locked ones, or null (`problem` says why).
GVariant* searchItems(GDBusConnection* connection,
                      const std::map<std::string, std::string>& attributes, std::string* problem) {
    // Giving the type up front makes an empty map a valid empty array. g_variant_new consumes the
    // builder, which therefore needs no clearing.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    for (const auto& [name, value] : attributes) {
        g_variant_builder_add(&builder, "{ss}", name.c_str(), value.c_str());
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "SearchItems", g_variant_new("(a{ss})", &builder),
        G_VARIANT_TYPE("(aoao)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!reply && problem) *problem = std::string("SearchItems: ") + error->message;
    g_clear_error(&error);
    return reply;
}

}  // namespace

// Locked items count too: two unlocked and one locked give 3. No match gives 0, which stays
// distinct from the -1 of a failed connection or search.
int secretItemCount(const std::map<std::string, std::string>& attributes) {
    GDBusConnection* connection = connectToSecretService(nullptr);
    if (!connection) return -1;
    GVariant* reply = searchItems(connection, attributes, nullptr);
    int count = -1;
    if (reply) {
        GVariant* unlocked = nullptr;
        GVariant* locked = nullptr;
        // "@ao" hands out each array with a reference of its own, to be dropped besides the
        // reply's.
        g_variant_get(reply, "(@ao@ao)", &unlocked, &locked);
        count = static_cast<int>(g_variant_n_children(unlocked) + g_variant_n_children(locked));
        g_variant_unref(unlocked);
        g_variant_unref(locked);
        g_variant_unref(reply);
    }
    disconnect(connection);
    return count;
}

// `problem` is both the message and the stop sign: a failed search or deletion fills it, no
// further item is tried, and the connection is still closed before the error is returned.
std::expected<void, std::string> deleteAllSecretItems() {
    std::string problem;
    GDBusConnection* connection = connectToSecretService(&problem);
    if (!connection) return std::unexpected(problem);
    if (GVariant* found = searchItems(connection, {}, &problem)) {
        // Part 0 of the reply is the unlocked items, part 1 the locked ones.
        for (const int part : {0, 1}) {
            GVariant* items = g_variant_get_child_value(found, gsize(part));
            GVariantIter iter;
            g_variant_iter_init(&iter, items);
            const char* item = nullptr;
            // "&o" lends the path from `items`, so it is not freed and is valid only until `items`
            // is released. After a failure in part 0 this test also skips part 1.
            while (problem.empty() && g_variant_iter_next(&iter, "&o", &item)) {
                GError* error = nullptr;
                GVariant* deleted = g_dbus_connection_call_sync(
                    connection, "org.freedesktop.secrets", item, "org.freedesktop.Secret.Item",
                    "Delete", nullptr, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 10000,
                    nullptr, &error);
                if (deleted)
                    g_variant_unref(deleted);
                else
                    problem = std::string("deleting ") + item + ": " + error->message;
                g_clear_error(&error);
            }
            g_variant_unref(items);
        }
        g_variant_unref(found);
    }
    disconnect(connection);
    if (!problem.empty()) return std::unexpected(problem);
    return {};
}
