#include "platform/linux/credential_store_linux.h"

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

}  // namespace

Result<> SecretServiceCredentialStore::open() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error != nullptr) {
        if (service != nullptr)
            g_object_unref(service);
        return std::unexpected(error_text(error));
    }
    if (service == nullptr)
        return std::unexpected(std::string("no Secret Service"));
    g_object_unref(service);
    return {};
}

Result<std::vector<std::string>> SecretServiceCredentialStore::list_targets() {
    GError* error = nullptr;
    GList* items =
        secret_password_search_sync(credential_schema(), SECRET_SEARCH_ALL, nullptr, &error, nullptr);
    if (error != nullptr) {
        g_list_free_full(items, g_object_unref);
        return std::unexpected(error_text(error));
    }
    std::vector<std::string> targets;
    for (GList* item = items; item != nullptr; item = item->next) {
        GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(item->data));
        if (attributes == nullptr)
            continue;
        if (const auto* target = static_cast<const char*>(g_hash_table_lookup(attributes, "target")))
            targets.emplace_back(target);
        g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    return targets;
}

Result<std::optional<std::string>> SecretServiceCredentialStore::read(std::string_view target) {
    GError* error = nullptr;
    const std::string name(target);
    gchar* secret =
        secret_password_lookup_sync(credential_schema(), nullptr, &error, "target", name.c_str(), nullptr);
    if (error != nullptr)
        return std::unexpected(error_text(error));
    if (secret == nullptr)
        return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    return value;
}

Result<> SecretServiceCredentialStore::write(std::string_view target, std::string_view secret) {
    GError* error = nullptr;
    const std::string name(target);
    const std::string value(secret);
    const std::string label = fmt::format("Quorvelle {}", name);
    secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                               nullptr, &error, "target", name.c_str(), nullptr);
    if (error != nullptr)
        return std::unexpected(error_text(error));
    return {};
}

Result<> SecretServiceCredentialStore::remove(std::string_view target) {
    GError* error = nullptr;
    const std::string name(target);
    // False without an error means there was nothing to delete.
    (void)secret_password_clear_sync(credential_schema(), nullptr, &error, "target", name.c_str(), nullptr);
    if (error != nullptr)
        return std::unexpected(error_text(error));
    return {};
}

}  // namespace quorvelle::platform
