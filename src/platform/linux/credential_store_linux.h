#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "platform/credential_store.h"
#include "util/result.h"

typedef struct _SecretService SecretService;
typedef struct _GMainContext GMainContext;

namespace quorvelle::platform {

// Secrets in the Secret Service (gnome-keyring, KWallet) through libsecret: one item per target, under
// the schema "cn.tivelark.desktop.Credential" with the attribute "target". Errors are the service's
// message followed by its code; with no Secret Service on the session bus every call fails.
// The store holds its own service proxy. When the session bus goes away (the desktop restarts it, a
// test replaces it), the next call lets the old connection go and connects to the bus the environment
// names then; the bus's end never ends the program. A call that is asked to stop cancels what it waits
// on (the service dismisses its unlock question) and fails; one call runs at a time, and a call waiting
// for its turn gives up when asked to stop too.
// Whether the session bus has a Secret Service or can start one; false without a session bus.
[[nodiscard]] bool secret_service_present();

class SecretServiceCredentialStore final : public CredentialStore {
  public:
    SecretServiceCredentialStore();
    SecretServiceCredentialStore(const SecretServiceCredentialStore&) = delete;
    SecretServiceCredentialStore& operator=(const SecretServiceCredentialStore&) = delete;
    ~SecretServiceCredentialStore() override;

  private:
    // Connects to the Secret Service on the session bus with an open session.
    Result<> do_open(std::stop_token stop) override;
    Result<std::vector<std::string>> do_list_targets(std::stop_token stop) override;
    Result<std::optional<std::string>> do_read(std::string_view target, std::stop_token stop) override;
    Result<> do_write(std::string_view target, std::string_view secret, std::stop_token stop) override;
    Result<> do_remove(std::string_view target, std::stop_token stop) override;

    // The proxy on a live connection, made anew when there is none or its bus has gone.
    class Wait;
    Result<SecretService*> service(Wait& wait);
    // Runs `call` (service, wait, error) in its turn, on the store's own main context, cancelled once
    // `stop` is requested; a call that finds the connection closed under it runs once more on a new
    // connection.
    template <typename Call>
    Result<> with_service(const std::stop_token& stop, Call&& call);
    void drop_service();

    std::mutex mutex_;
    std::condition_variable_any turn_;
    bool busy_ = false;
    GMainContext* context_;
    SecretService* service_ = nullptr;
};

}  // namespace quorvelle::platform
