/*
 * Keeps start entries in two independent containers, so removing a command leaves its approval in
 * place and the other way round. Each operation logs its call first and then checks for a scripted
 * failure, which means the log also shows the attempts that failed and the order of all of them.
 */
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/startup_entries.h"

namespace quorvelle::fakes {

// Start entries in memory: commands and approval records by name, with scripted failures.
class FakeStartupEntries : public platform::StartupEntries {
  public:
    std::map<std::string, std::string> commands;
    std::set<std::string> approvals;
    std::set<std::string> unreadable;       // reading the command fails
    std::set<std::string> undeletable;      // removing the command fails
    std::set<std::string> stuck_approvals;  // removing the approval fails
    std::vector<std::string> calls;

    // Three outcomes: an error for an unreadable name, an empty optional for a name with no
    // command, otherwise the command. The error wins even when no command is stored.
    std::expected<std::optional<std::string>, std::string> read_command(std::string_view name) override {
        calls.push_back("read " + std::string(name));
        if (unreadable.contains(std::string(name)))
            return std::unexpected(std::string("Permission denied (os error 13)"));
        auto found = commands.find(std::string(name));
        if (found == commands.end())
            return std::nullopt;
        return found->second;
    }
    std::expected<void, std::string> write_command(std::string_view name, std::string_view command) override {
        calls.push_back("write " + std::string(name));
        // Overwrites an earlier command of the same name and leaves approvals alone.
        commands[std::string(name)] = std::string(command);
        return {};
    }
    std::expected<void, std::string> remove_command(std::string_view name) override {
        calls.push_back("remove " + std::string(name));
        if (undeletable.contains(std::string(name)))
            return std::unexpected(std::string("Permission denied (os error 13)"));
        // Erasing a name that is not there does nothing, so removal can be repeated and still
        // succeeds.
        commands.erase(std::string(name));
        return {};
    }
    std::expected<void, std::string> remove_approval(std::string_view name) override {
        calls.push_back("unapprove " + std::string(name));
        if (stuck_approvals.contains(std::string(name)))
            return std::unexpected(std::string("Permission denied (os error 13)"));
        approvals.erase(std::string(name));
        return {};
    }
};

}  // namespace quorvelle::fakes
