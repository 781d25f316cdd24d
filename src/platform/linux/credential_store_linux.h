#pragma once

#include "platform/credential_store.h"

namespace quorvelle::platform {

// Secrets in the Secret Service (gnome-keyring, KWallet) through libsecret: one item per target, under
// the schema "cn.tivelark.desktop.Credential" with the attribute "target". Errors are the service's
// message followed by its code; with no Secret Service on the session bus every call fails.
class SecretServiceCredentialStore final : public CredentialStore {
  public:
    // Connects to the Secret Service on the session bus with an open session.
    std::expected<void, std::string> open() override;
    std::expected<std::vector<std::string>, std::string> list_targets() override;
    std::expected<std::optional<std::string>, std::string> read(std::string_view target) override;
    std::expected<void, std::string> write(std::string_view target, std::string_view secret) override;
    std::expected<void, std::string> remove(std::string_view target) override;
};

}  // namespace quorvelle::platform
