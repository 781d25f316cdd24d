#include "platform/linux/credential_store_linux.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/core.h>
#include <libsecret/secret.h>

#include "util/result.h"

namespace quorvelle::platform {

namespace {

const SecretSchema* credential_schema() {
    static const SecretSchema schema = {
        "cn.tivelark.desktop.Credential",
        SECRET_SCHEMA_NONE,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// Takes the error over: its text, then frees it.
std::string error_text(GError* error) {
    std::string text = fmt::format("{} ({})", error->message ? error->message : "", error->code);
    g_error_free(error);
    return text;
}

// True when a call failed because the connection to the bus had closed under it.
bool connection_lost(const GError* error) {
    return error != nullptr && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) ||
                                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
                                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY));
}

bool closed(SecretService* service) {
    return g_dbus_connection_is_closed(g_dbus_proxy_get_connection(G_DBUS_PROXY(service)));
}

// Waits (up to 2 s) until GIO lets its closed session connection go, so that the next proxy connects to
// the bus the environment names now. GIO shares that connection for as long as anything holds it, and
// the news of its closing waits on the default main context. Where no loop runs that context (a
// tool, the tests), run what is due here; inside a running loop or beside its thread, wait for it.
void let_closed_bus_go() {
    GMainContext* context = g_main_context_default();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        if (g_main_depth() == 0 && g_main_context_acquire(context)) {
            while (g_main_context_iteration(context, FALSE)) {
            }
            g_main_context_release(context);
        }
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        const bool live = bus == nullptr || !g_dbus_connection_is_closed(bus);
        if (bus != nullptr)
            g_object_unref(bus);
        if (live)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The attributes that name one target, for the service's calls.
GHashTable* target_attributes(const std::string& target) {
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
    g_hash_table_insert(attributes, const_cast<char*>("target"), g_strdup(target.c_str()));
    return attributes;
}

// Where an asynchronous call's result lands; a call that was given up frees its landing when it ends.
struct Landing {
    GAsyncResult* result = nullptr;
    bool abandoned = false;
};

void landed(GObject*, GAsyncResult* result, gpointer data) {
    auto* landing = static_cast<Landing*>(data);
    if (landing->abandoned) {
        delete landing;
        return;
    }
    landing->result = G_ASYNC_RESULT(g_object_ref(result));
}

// How long a cancelled call may take to come back before it is left behind. libsecret waits for the
// service to confirm a dismissed prompt, and a service that never does would hold the thread for good.
constexpr std::chrono::milliseconds kDismissGrace{1000};

}  // namespace

// The waits of one call, on the store's own main context: its cancellable, cancelled (and the context
// woken) once the call is asked to stop.
class SecretServiceCredentialStore::Wait {
  public:
    Wait(GMainContext* context, const std::stop_token& stop)
        : context_(context),
          cancellable_(g_cancellable_new(), g_object_unref),
          on_stop_(stop, [this] {
              g_cancellable_cancel(cancellable_.get());
              g_main_context_wakeup(context_);
          }) {}

    [[nodiscard]] GCancellable* cancellable() const { return cancellable_.get(); }
    [[nodiscard]] bool cancelled() const { return g_cancellable_is_cancelled(cancellable_.get()); }

    // Starts the call with `start(callback, data)` and iterates the context until it lands; the result
    // is the caller's to unref. Null, with `error` set, when the call was left behind after a stop.
    template <typename Start>
    GAsyncResult* result(Start&& start, GError** error) {
        auto* landing = new Landing;
        start(&landed, landing);
        GSource* grace = nullptr;
        bool grace_over = false;
        while (landing->result == nullptr && !grace_over) {
            if (cancelled() && grace == nullptr) {
                grace = g_timeout_source_new(static_cast<guint>(kDismissGrace.count()));
                g_source_set_callback(
                    grace,
                    [](gpointer over) -> gboolean {
                        *static_cast<bool*>(over) = true;
                        return G_SOURCE_REMOVE;
                    },
                    &grace_over, nullptr);
                g_source_attach(grace, context_);
            }
            g_main_context_iteration(context_, TRUE);
        }
        if (grace != nullptr) {
            g_source_destroy(grace);
            g_source_unref(grace);
        }
        if (landing->result == nullptr) {
            landing->abandoned = true;
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "the Secret Service did not give up in time");
            return nullptr;
        }
        GAsyncResult* result = landing->result;
        delete landing;
        return result;
    }

  private:
    GMainContext* context_;
    std::unique_ptr<GCancellable, decltype(&g_object_unref)> cancellable_;
    std::stop_callback<std::function<void()>> on_stop_;  // after what it cancels: it goes first
};

SecretServiceCredentialStore::SecretServiceCredentialStore() : context_(g_main_context_new()) {}

SecretServiceCredentialStore::~SecretServiceCredentialStore() {
    drop_service();
    g_main_context_unref(context_);
}

void SecretServiceCredentialStore::drop_service() {
    if (service_ != nullptr)
        g_object_unref(service_);
    service_ = nullptr;
}

Result<SecretService*> SecretServiceCredentialStore::service(Wait& wait) {
    if (service_ != nullptr && closed(service_))
        drop_service();
    for (int attempt = 0; service_ == nullptr; ++attempt) {
        let_closed_bus_go();
        // A proxy of our own rather than libsecret's shared one, so that dropping it lets the connection go.
        GError* error = nullptr;
        if (GAsyncResult* opened = wait.result(
                [&](GAsyncReadyCallback done, gpointer data) {
                    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, wait.cancellable(),
                                        done, data);
                },
                &error)) {
            service_ = secret_service_open_finish(opened, &error);
            g_object_unref(opened);
        }
        if (error != nullptr) {
            drop_service();
            // A bus that ended since the last call: its connection is let go at the next attempt.
            if (attempt == 0 && connection_lost(error) && !wait.cancelled()) {
                g_error_free(error);
                continue;
            }
            return std::unexpected(error_text(error));
        }
        if (service_ == nullptr)
            return std::unexpected(std::string("no Secret Service"));
        // GIO's shared session connection would raise SIGTERM when its bus ends.
        g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service_)), FALSE);
    }
    return service_;
}

template <typename Call>
Result<> SecretServiceCredentialStore::with_service(const std::stop_token& stop, Call&& call) {
    {
        std::unique_lock lock(mutex_);
        if (!turn_.wait(lock, stop, [&] { return !busy_; }))
            return std::unexpected(std::string("gave up waiting for the Secret Service"));
        busy_ = true;
    }
    struct EndTurn {
        SecretServiceCredentialStore& store;
        ~EndTurn() {
            {
                const std::lock_guard lock(store.mutex_);
                store.busy_ = false;
            }
            store.turn_.notify_one();
        }
    } end_turn{*this};

    // The proxy, the calls and their prompts live on the store's own context, whichever thread calls.
    g_main_context_push_thread_default(context_);
    struct PopContext {
        GMainContext* context;
        ~PopContext() { g_main_context_pop_thread_default(context); }
    } pop{context_};
    Wait wait(context_, stop);
    for (int attempt = 0;; ++attempt) {
        auto live = service(wait);
        if (!live)
            return std::unexpected(live.error());
        GError* error = nullptr;
        call(*live, wait, &error);
        if (error == nullptr)
            return {};
        if (attempt == 0 && connection_lost(error) && !wait.cancelled()) {
            g_error_free(error);
            drop_service();
            continue;
        }
        return std::unexpected(error_text(error));
    }
}

Result<> SecretServiceCredentialStore::do_open(std::stop_token stop) {
    return with_service(stop, [](SecretService*, Wait&, GError**) {});
}

Result<std::vector<std::string>> SecretServiceCredentialStore::do_list_targets(std::stop_token stop) {
    std::vector<std::string> targets;
    auto searched = with_service(stop, [&](SecretService* service, Wait& wait, GError** error) {
        targets.clear();
        GHashTable* any = g_hash_table_new(g_str_hash, g_str_equal);
        GAsyncResult* found = wait.result(
            [&](GAsyncReadyCallback done, gpointer data) {
                secret_service_search(service, credential_schema(), any, SECRET_SEARCH_ALL, wait.cancellable(), done,
                                      data);
            },
            error);
        g_hash_table_unref(any);
        if (found == nullptr)
            return;
        GList* items = secret_service_search_finish(service, found, error);
        g_object_unref(found);
        for (GList* item = items; item != nullptr; item = item->next) {
            GHashTable* attributes = secret_item_get_attributes(SECRET_ITEM(item->data));
            if (attributes == nullptr)
                continue;
            if (const auto* target = static_cast<const char*>(g_hash_table_lookup(attributes, "target")))
                targets.emplace_back(target);
            g_hash_table_unref(attributes);
        }
        g_list_free_full(items, g_object_unref);
    });
    if (!searched)
        return std::unexpected(searched.error());
    return targets;
}

Result<std::optional<std::string>> SecretServiceCredentialStore::do_read(std::string_view target,
                                                                         std::stop_token stop) {
    const std::string name(target);
    std::optional<std::string> value;
    auto looked_up = with_service(stop, [&](SecretService* service, Wait& wait, GError** error) {
        GHashTable* attributes = target_attributes(name);
        GAsyncResult* found = wait.result(
            [&](GAsyncReadyCallback done, gpointer data) {
                secret_service_lookup(service, credential_schema(), attributes, wait.cancellable(), done, data);
            },
            error);
        g_hash_table_unref(attributes);
        if (found == nullptr)
            return;
        SecretValue* secret = secret_service_lookup_finish(service, found, error);
        g_object_unref(found);
        if (secret != nullptr) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(secret, &length);
            value = std::string(bytes, length);
            secret_value_unref(secret);
        }
    });
    if (!looked_up)
        return std::unexpected(looked_up.error());
    return value;
}

Result<> SecretServiceCredentialStore::do_write(std::string_view target, std::string_view secret,
                                                std::stop_token stop) {
    const std::string name(target);
    const std::string label = fmt::format("Quorvelle {}", name);
    return with_service(stop, [&](SecretService* service, Wait& wait, GError** error) {
        GHashTable* attributes = target_attributes(name);
        SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        GAsyncResult* stored = wait.result(
            [&](GAsyncReadyCallback done, gpointer data) {
                secret_service_store(service, credential_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                     label.c_str(), value, wait.cancellable(), done, data);
            },
            error);
        secret_value_unref(value);
        g_hash_table_unref(attributes);
        if (stored == nullptr)
            return;
        (void)secret_service_store_finish(service, stored, error);
        g_object_unref(stored);
    });
}

Result<> SecretServiceCredentialStore::do_remove(std::string_view target, std::stop_token stop) {
    const std::string name(target);
    // False without an error means there was nothing to delete.
    return with_service(stop, [&](SecretService* service, Wait& wait, GError** error) {
        GHashTable* attributes = target_attributes(name);
        GAsyncResult* cleared = wait.result(
            [&](GAsyncReadyCallback done, gpointer data) {
                secret_service_clear(service, credential_schema(), attributes, wait.cancellable(), done, data);
            },
            error);
        g_hash_table_unref(attributes);
        if (cleared == nullptr)
            return;
        (void)secret_service_clear_finish(service, cleared, error);
        g_object_unref(cleared);
    });
}

bool secret_service_present() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    bool present = false;
    for (const char* method : {"ListNames", "ListActivatableNames"}) {
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", method, nullptr,
                                                      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                                      &error);
        if (reply == nullptr) {
            g_clear_error(&error);
            continue;
        }
        GVariantIter* names = nullptr;
        g_variant_get(reply, "(as)", &names);
        const gchar* name = nullptr;
        while (g_variant_iter_next(names, "&s", &name))
            present = present || g_strcmp0(name, "org.freedesktop.secrets") == 0;
        g_variant_iter_free(names);
        g_variant_unref(reply);
        if (present)
            break;
    }
    g_object_unref(bus);
    return present;
}

}  // namespace quorvelle::platform
