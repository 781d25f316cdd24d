#pragma once

#include <mutex>

#include "platform/credential_store.h"
#include "util/result.h"

typedef struct _SecretService SecretService;

namespace quorvelle::platform {

// Secrets in the Secret Service (gnome-keyring, KWallet) through libsecret: one item per target, under
// the schema "cn.tivelark.desktop.Credential" with the attribute "target". Errors are the service's
// message followed by its code; with no Secret Service on the session bus every call fails.
// The store holds its own service proxy. When the session bus goes away (the desktop restarts it, a
// test replaces it), the next call lets the old connection go and connects to the bus the environment
// names then; the bus's end never ends the program.
class SecretServiceCredentialStore final : public CredentialStore {
  public:
    SecretServiceCredentialStore() = default;
    SecretServiceCredentialStore(const SecretServiceCredentialStore&) = delete;
    SecretServiceCredentialStore& operator=(const SecretServiceCredentialStore&) = delete;
    ~SecretServiceCredentialStore() override;

    // Connects to the Secret Service on the session bus with an open session.
    Result<> open() override;
    Result<std::vector<std::string>> list_targets() override;
    Result<std::optional<std::string>> read(std::string_view target) override;
    Result<> write(std::string_view target, std::string_view secret) override;
    Result<> remove(std::string_view target) override;

  private:
    // The proxy on a live connection, made anew when there is none or its bus has gone.
    Result<SecretService*> service();
    // Runs `call` under the lock; a call that finds the connection closed under it runs once more on a
    // new connection.
    template <typename Call>
    Result<> with_service(Call&& call);
    void drop_service();

    std::mutex mutex_;
    SecretService* service_ = nullptr;
};

}  // namespace quorvelle::platform
