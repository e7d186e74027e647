// Runs one secret-store call in a process of its own, so that a test can give it a session bus
// of its choosing (GLib connects a process to its session bus once). Prints the outcome, never
// a password:
//   secret-store-probe [--timeout-ms N] lookup ACCOUNT EXPECTED   missing | matches | differs
//   secret-store-probe [--timeout-ms N] store ACCOUNT PASSWORD    stored | refused
//   secret-store-probe [--timeout-ms N] can-send-mail             yes | no
//   secret-store-probe stall    owns org.freedesktop.secrets on the session bus, prints "ready"
//                               and never answers a call: a Secret Service that hangs.
#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/services/message_ui/mail_compose_view_controller.h"
#include "platform/services/secret_store.h"

namespace {

GDBusMessage* dropMethodCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                              gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

int stall() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    g_dbus_connection_add_filter(bus, &dropMethodCalls, nullptr, nullptr);
    constexpr guint32 kDoNotQueue = 4;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 answer = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
    }
    constexpr guint32 kPrimaryOwner = 1;
    if (answer != kPrimaryOwner) {
        std::fprintf(stderr, "cannot own org.freedesktop.secrets\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: secret-store-probe [--timeout-ms N] lookup ACCOUNT EXPECTED | store "
                 "ACCOUNT PASSWORD | can-send-mail | stall\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--timeout-ms") {
        services::setSecretStoreTimeout(std::chrono::milliseconds(std::atoll(args[1].c_str())));
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() == 1 && args[0] == "stall") return stall();
    if (args.size() == 1 && args[0] == "can-send-mail") {
        std::printf("%s\n", MFMailComposeViewController::canSendMail() ? "yes" : "no");
        return 0;
    }
    if (args.size() == 3 && args[0] == "lookup") {
        auto password = services::lookupPassword(args[1]);
        std::printf("%s\n", !password ? "missing" : *password == args[2] ? "matches" : "differs");
        return 0;
    }
    if (args.size() == 3 && args[0] == "store") {
        std::printf("%s\n", services::storePassword(args[1], args[2]) ? "stored" : "refused");
        return 0;
    }
    return usage();
}
