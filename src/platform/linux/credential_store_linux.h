#pragma once

#include "platform/credential_store.h"
#include "util/result.h"

namespace quorvelle::platform {

// Secrets in the Secret Service (gnome-keyring, KWallet) through libsecret: one item per target, under
// the schema "cn.tivelark.desktop.Credential" with the attribute "target". Errors are the service's
// message followed by its code; with no Secret Service on the session bus every call fails.
class SecretServiceCredentialStore final : public CredentialStore {
  public:
    // Connects to the Secret Service on the session bus with an open session.
    Result<> open() override;
    Result<std::vector<std::string>> list_targets() override;
    Result<std::optional<std::string>> read(std::string_view target) override;
    Result<> write(std::string_view target, std::string_view secret) override;
    Result<> remove(std::string_view target) override;
};

}  // namespace quorvelle::platform
