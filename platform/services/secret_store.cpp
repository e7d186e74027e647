#include "platform/services/secret_store.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/loaded_library.h"

namespace services {

namespace {

constexpr char kMailSchemaName[] = "com.orvandel.quarvel.Mail";
constexpr char kAccountAttribute[] = "account";

// A call that ignores its cancellation is given this much longer before it is abandoned.
constexpr guint kGraceMilliseconds = 1000;

std::atomic<int64_t> timeoutMilliseconds{25000};

// libsecret, opened at the first secret asked for: the programs start without it and what it
// loads.
struct SecretFunctions {
    decltype(&::secret_schema_new) schemaNew;
    decltype(&::secret_password_lookup) lookup;
    decltype(&::secret_password_lookup_finish) lookupFinish;
    decltype(&::secret_password_store) store;
    decltype(&::secret_password_store_finish) storeFinish;
    decltype(&::secret_password_clear) clear;
    decltype(&::secret_password_clear_finish) clearFinish;
    decltype(&::secret_password_free) free;
};

// The functions, or null when libsecret cannot be opened (said once on standard error).
const SecretFunctions* secretFunctions() {
    static const std::optional<SecretFunctions> functions = openLibrary<SecretFunctions>(
        "libsecret-1.so.0", "no secret can be kept", [](void* library, SecretFunctions& f) {
            return bindFunction(library, "secret_schema_new", f.schemaNew) &&
                   bindFunction(library, "secret_password_lookup", f.lookup) &&
                   bindFunction(library, "secret_password_lookup_finish", f.lookupFinish) &&
                   bindFunction(library, "secret_password_store", f.store) &&
                   bindFunction(library, "secret_password_store_finish", f.storeFinish) &&
                   bindFunction(library, "secret_password_clear", f.clear) &&
                   bindFunction(library, "secret_password_clear_finish", f.clearFinish) &&
                   bindFunction(library, "secret_password_free", f.free);
        });
    return functions ? &*functions : nullptr;
}

// The schema of this name: made once and kept for the life of the process.
const SecretSchema* schemaNamed(const SecretFunctions& secret, const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, SecretSchema*> schemas;
    std::lock_guard lock(mutex);
    SecretSchema*& schema = schemas[name];
    if (!schema) {
        schema = secret.schemaNew(name.c_str(), SECRET_SCHEMA_NONE, kAccountAttribute,
                                  SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
    }
    return schema;
}

// The outcome of one asynchronous call. Shared by the waiting caller and the callback, which
// may come only after the caller has given up on it.
struct PendingCall {
    GAsyncResult* result = nullptr;
    ~PendingCall() {
        if (result) g_object_unref(result);
    }
};

void onFinished(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<PendingCall>> pending(
        static_cast<std::shared_ptr<PendingCall>*>(data));
    (*pending)->result = G_ASYNC_RESULT(g_object_ref(result));
}

struct Deadline {
    GCancellable* cancellable;
    bool abandoned = false;
};

gboolean onTimeout(gpointer data) {
    g_cancellable_cancel(static_cast<Deadline*>(data)->cancellable);
    return G_SOURCE_REMOVE;
}

gboolean onGraceOver(gpointer data) {
    static_cast<Deadline*>(data)->abandoned = true;
    return G_SOURCE_REMOVE;
}

GSource* attachTimer(GMainContext* context, int64_t milliseconds, GSourceFunc function,
                     Deadline* deadline) {
    GSource* timer = g_timeout_source_new(static_cast<guint>(milliseconds));
    g_source_set_callback(timer, function, deadline, nullptr);
    g_source_attach(timer, context);
    return timer;
}

void dropTimer(GSource* timer) {
    g_source_destroy(timer);
    g_source_unref(timer);
}

// Starts one asynchronous libsecret call through `start(cancellable, callback, data)` on the
// store's own main context and waits for it there, so that neither the caller's event loop nor
// a silent or prompting Secret Service can hold the caller longer than the timeout. The
// finished call's result (owned by the caller), or null when it did not finish in time.
template <class Start>
GAsyncResult* runWithTimeout(Start start) {
    // One call at a time: the context is iterated by one thread only.
    static std::mutex mutex;
    static GMainContext* const context = g_main_context_new();
    std::lock_guard lock(mutex);

    g_main_context_push_thread_default(context);
    auto pending = std::make_shared<PendingCall>();
    Deadline deadline{g_cancellable_new()};
    start(deadline.cancellable, &onFinished, new std::shared_ptr<PendingCall>(pending));

    const int64_t timeout = timeoutMilliseconds.load();
    GSource* timer = attachTimer(context, timeout, &onTimeout, &deadline);
    GSource* grace = attachTimer(context, timeout + kGraceMilliseconds, &onGraceOver, &deadline);
    while (!pending->result && !deadline.abandoned) g_main_context_iteration(context, TRUE);
    dropTimer(timer);
    dropTimer(grace);
    g_object_unref(deadline.cancellable);
    g_main_context_pop_thread_default(context);

    GAsyncResult* result = pending->result;
    pending->result = nullptr;
    return result;
}

}  // namespace

std::optional<std::string> lookupSecret(const std::string& schema, const std::string& account) {
    const SecretFunctions* secret = secretFunctions();
    if (account.empty() || !secret) return std::nullopt;
    GAsyncResult* result =
        runWithTimeout([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
            secret->lookup(schemaNamed(*secret, schema), cancellable, callback, data,
                           kAccountAttribute, account.c_str(), nullptr);
        });
    if (!result) return std::nullopt;
    GError* error = nullptr;
    gchar* password = secret->lookupFinish(result, &error);
    g_object_unref(result);
    if (error) g_error_free(error);
    if (!password) return std::nullopt;
    std::string value(password);
    // Clears the library's copy before freeing it.
    secret->free(password);
    return value;
}

bool storeSecret(const std::string& schema, const std::string& account, const std::string& label,
                 const std::string& secret) {
    if (account.empty() || std::memchr(secret.data(), '\0', secret.size()) ||
        !g_utf8_validate(secret.data(), static_cast<gssize>(secret.size()), nullptr)) {
        return false;
    }
    const SecretFunctions* library = secretFunctions();
    if (!library) return false;
    GAsyncResult* result =
        runWithTimeout([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
            library->store(schemaNamed(*library, schema), SECRET_COLLECTION_DEFAULT, label.c_str(),
                           secret.c_str(), cancellable, callback, data, kAccountAttribute,
                           account.c_str(), nullptr);
        });
    if (!result) return false;
    GError* error = nullptr;
    const bool stored = library->storeFinish(result, &error);
    g_object_unref(result);
    if (error) g_error_free(error);
    return stored;
}

bool clearSecret(const std::string& schema, const std::string& account) {
    const SecretFunctions* secret = secretFunctions();
    if (account.empty() || !secret) return false;
    GAsyncResult* result =
        runWithTimeout([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
            secret->clear(schemaNamed(*secret, schema), cancellable, callback, data,
                          kAccountAttribute, account.c_str(), nullptr);
        });
    if (!result) return false;
    GError* error = nullptr;
    secret->clearFinish(result, &error);
    g_object_unref(result);
    const bool answered = !error;
    if (error) g_error_free(error);
    return answered;
}

std::optional<std::string> lookupPassword(const std::string& account) {
    return lookupSecret(kMailSchemaName, account);
}

bool storePassword(const std::string& account, const std::string& password) {
    return storeSecret(kMailSchemaName, account, "Quarvel mail password for " + account, password);
}

void setSecretStoreTimeout(std::chrono::milliseconds timeout) {
    timeoutMilliseconds.store(std::max<int64_t>(1, timeout.count()));
}

}  // namespace services
