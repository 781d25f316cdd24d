#pragma once

#include "account/account_verification.h"
#include "commands/app_handle.h"

namespace quorvelle::app {

// The account verification's second road: one POST through Qt Network on the main thread, with the
// system's proxy settings. The API host pinned to a loopback address (the stand-in) is reached there
// under its own name, and the configured further root is trusted.
class QtSecondRoute final : public account::SecondRoute {
  public:
    explicit QtSecondRoute(commands::AppHandle& app) : app_(app) {}
    [[nodiscard]] std::expected<account::SecondRouteAnswer, std::string> post(
        const account::SecondRouteRequest& request) override;

  private:
    commands::AppHandle& app_;
};

}  // namespace quorvelle::app
