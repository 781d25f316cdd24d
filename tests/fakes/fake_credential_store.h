#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/credential_store.h"

namespace quorvelle::fakes {

// Secrets in memory, by target, with scripted failures.
class FakeCredentialStore : public platform::CredentialStore {
  public:
    std::map<std::string, std::string> secrets;
    std::optional<std::string> list_error;
    std::optional<std::string> open_error;
    std::map<std::string, std::string> read_errors;    // target -> error text
    std::map<std::string, std::string> write_errors;   // target -> error text
    std::map<std::string, std::string> remove_errors;  // target -> error text
    int list_calls = 0;
    int open_calls = 0;
    int write_calls = 0;
    int remove_calls = 0;

    std::expected<void, std::string> open() override {
        ++open_calls;
        if (open_error)
            return std::unexpected(*open_error);
        return {};
    }

    std::expected<std::vector<std::string>, std::string> list_targets() override {
        ++list_calls;
        if (list_error)
            return std::unexpected(*list_error);
        std::vector<std::string> targets;
        for (const auto& [target, secret] : secrets)
            targets.push_back(target);
        return targets;
    }
    std::expected<std::optional<std::string>, std::string> read(std::string_view target) override {
        if (auto error = read_errors.find(std::string(target)); error != read_errors.end())
            return std::unexpected(error->second);
        auto found = secrets.find(std::string(target));
        if (found == secrets.end())
            return std::nullopt;
        return found->second;
    }
    std::expected<void, std::string> write(std::string_view target, std::string_view secret) override {
        ++write_calls;
        if (auto error = write_errors.find(std::string(target)); error != write_errors.end())
            return std::unexpected(error->second);
        secrets[std::string(target)] = std::string(secret);
        return {};
    }
    std::expected<void, std::string> remove(std::string_view target) override {
        ++remove_calls;
        if (auto error = remove_errors.find(std::string(target)); error != remove_errors.end())
            return std::unexpected(error->second);
        secrets.erase(std::string(target));
        return {};
    }
};

}  // namespace quorvelle::fakes
