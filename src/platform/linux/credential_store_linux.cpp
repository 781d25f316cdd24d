#include "platform/linux/credential_store_linux.h"

#include <chrono>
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

}  // namespace

SecretServiceCredentialStore::~SecretServiceCredentialStore() {
    drop_service();
}

void SecretServiceCredentialStore::drop_service() {
    if (service_ != nullptr)
        g_object_unref(service_);
    service_ = nullptr;
}

Result<SecretService*> SecretServiceCredentialStore::service() {
    if (service_ != nullptr && closed(service_))
        drop_service();
    for (int attempt = 0; service_ == nullptr; ++attempt) {
        let_closed_bus_go();
        // A proxy of our own rather than libsecret's shared one, so that dropping it lets the connection go.
        GError* error = nullptr;
        service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (error != nullptr) {
            drop_service();
            // A bus that ended since the last call: its connection is let go at the next attempt.
            if (attempt == 0 && connection_lost(error)) {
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
Result<> SecretServiceCredentialStore::with_service(Call&& call) {
    const std::lock_guard lock(mutex_);
    for (int attempt = 0;; ++attempt) {
        auto live = service();
        if (!live)
            return std::unexpected(live.error());
        GError* error = nullptr;
        call(*live, &error);
        if (error == nullptr)
            return {};
        if (attempt == 0 && connection_lost(error)) {
            g_error_free(error);
            drop_service();
            continue;
        }
        return std::unexpected(error_text(error));
    }
}

Result<> SecretServiceCredentialStore::open() {
    return with_service([](SecretService*, GError**) {});
}

Result<std::vector<std::string>> SecretServiceCredentialStore::list_targets() {
    std::vector<std::string> targets;
    auto searched = with_service([&](SecretService* service, GError** error) {
        targets.clear();
        GHashTable* any = g_hash_table_new(g_str_hash, g_str_equal);
        GList* items = secret_service_search_sync(service, credential_schema(), any, SECRET_SEARCH_ALL, nullptr, error);
        g_hash_table_unref(any);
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

Result<std::optional<std::string>> SecretServiceCredentialStore::read(std::string_view target) {
    const std::string name(target);
    std::optional<std::string> value;
    auto looked_up = with_service([&](SecretService* service, GError** error) {
        GHashTable* attributes = target_attributes(name);
        SecretValue* secret = secret_service_lookup_sync(service, credential_schema(), attributes, nullptr, error);
        g_hash_table_unref(attributes);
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

Result<> SecretServiceCredentialStore::write(std::string_view target, std::string_view secret) {
    const std::string name(target);
    const std::string label = fmt::format("Quorvelle {}", name);
    return with_service([&](SecretService* service, GError** error) {
        GHashTable* attributes = target_attributes(name);
        SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        (void)secret_service_store_sync(service, credential_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                        label.c_str(), value, nullptr, error);
        secret_value_unref(value);
        g_hash_table_unref(attributes);
    });
}

Result<> SecretServiceCredentialStore::remove(std::string_view target) {
    const std::string name(target);
    // False without an error means there was nothing to delete.
    return with_service([&](SecretService* service, GError** error) {
        GHashTable* attributes = target_attributes(name);
        (void)secret_service_clear_sync(service, credential_schema(), attributes, nullptr, error);
        g_hash_table_unref(attributes);
    });
}

}  // namespace quorvelle::platform
