/*
 * Keeps three global shortcuts consistent in three places: the system registration, the settings
 * file and the shared state. A change releases the old combinations, takes the new ones, writes
 * the file and only then updates memory; a failure on the way undoes the registrations in reverse
 * roles. Recording mode releases the shortcuts for a while without touching the stored bindings.
 * Both paths work under `SettingsLock`, and after success they unlock before sending the changed
 * event. The commands at the end only unpack arguments and turn results into JSON.
 */
#include "shell/shortcut_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "commands/command_catalogue.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/text_files.h"

namespace quorvelle::shell {
namespace {

namespace fs = std::filesystem;
using Bindings = std::map<std::string, std::string>;
using Combinations = std::array<platform::Combination, 3>;

// A holder that leaves by an exception marks the settings unusable: its change stopped halfway.
class SettingsLock {
  public:
    // Members are initialised in declaration order, so the mutex is held before the count is
    // taken. Comparing with that count, not with zero, keeps a holder created during another
    // exception's unwinding from marking the settings.
    explicit SettingsLock(ShortcutSettingsState& state)
        : state_(state), lock_(state.mutex), exceptions_at_entry_(std::uncaught_exceptions()) {}
    // The body runs before `lock_` is destroyed, so the mark is written under the mutex. After
    // `unlock()` nothing is marked: an exception while the event is sent leaves the settings
    // usable.
    ~SettingsLock() {
        if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_)
            state_.poisoned = true;
    }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

    // Call it with the lock held. Changes need a facility, whereas `read_shortcut_settings` checks
    // only the mark and so still answers without one.
    [[nodiscard]] bool usable() const { return !state_.poisoned && state_.facility != nullptr; }
    void unlock() { lock_.unlock(); }

  private:
    ShortcutSettingsState& state_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
};

std::string unavailable() {
    return std::string(kShortcutSettingsUnavailable);
}

// `action` must be 0, 1 or 2; it is used as an index without a check.
const std::string& binding_id(int action) {
    static const std::array<std::string, 3> ids = {std::string(kGlobalShortcutIds[0]),
                                                   std::string(kGlobalShortcutIds[1]),
                                                   std::string(kGlobalShortcutIds[2])};
    return ids[static_cast<std::size_t>(action)];
}

bool is_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if (c > 0x7f)
            return false;
    }
    return true;
}

// Sizes are in bytes, and a value exactly at a limit still passes. Only the combination has to be
// ASCII, not the id.
bool within_limits(const Bindings& bindings) {
    if (bindings.size() > kMaxShortcutBindings)
        return false;
    for (const auto& [id, combination] : bindings) {
        if (id.size() > kMaxShortcutIdBytes || combination.size() > kMaxShortcutCombinationBytes ||
            !is_ascii(combination))
            return false;
    }
    return true;
}

std::string save_failed(const std::error_code& error) {
    return fmt::format(fmt::runtime(kShortcutSaveFailedTemplate), util::io_error_text(error));
}

// The compact file through "shortcuts.json.tmp", flushed and renamed over the file, the folder flushed.
// A failed step leaves the file as it was (and the temporary file where it is).
Result<> save_shortcut_file(const fs::path& file, const Bindings& bindings) {
    std::error_code error;
    util::create_private_directories(file.parent_path(), error);
    if (error)
        return std::unexpected(save_failed(error));
    fs::path temporary = file;
    // Replaces ".json" with ".json.tmp", so the temporary file sits in the same folder and the
    // rename can swap it in as one step on the same file system.
    temporary.replace_extension(".json.tmp");
    const std::string text = shortcut_settings_json(ShortcutSettings{bindings, {}}).dump();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, util::kPrivateFileMode);
    if (fd < 0)
        return std::unexpected(save_failed(std::error_code(errno, std::system_category())));
    error = util::write_all(fd, text);
    // The content must reach the disk before the rename; otherwise a crash could leave the final
    // name on a file without its data.
    if (!error && ::fsync(fd) != 0)
        error = std::error_code(errno, std::system_category());
    // The descriptor is closed even after a failed write, and the first error is the one reported.
    if (::close(fd) != 0 && !error)
        error = std::error_code(errno, std::system_category());
    if (error)
        return std::unexpected(save_failed(error));
    fs::rename(temporary, file, error);
    if (error)
        return std::unexpected(save_failed(error));
    // The rename itself reaches the disk only with the folder.
    if (const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    // Flushing the folder is best effort: the new file is already in place, so a failure there
    // does not turn the save into an error.
    return {};
}

// Every action whose old combination did not come back is marked, unless recording holds them off.
void mark_lost(ShortcutSettingsState& state, const Combinations& old) {
    if (state.recording_paused.load())
        return;
    // Uses the facility without a null check, so callers must have passed `usable()`. Only the
    // error texts change; the bindings stay as stored.
    for (int action = 0; action < 3; ++action) {
        if (!state.facility->is_registered(old[action]))
            state.settings.errors[binding_id(action)] = std::string(kShortcutLostText);
    }
}

commands::CommandResult settings_reply(const Result<ShortcutSettings>& settings) {
    if (!settings)
        return std::unexpected(commands::Json(settings.error()));
    return commands::Json(shortcut_settings_json(*settings));
}

}  // namespace

Result<ShortcutSettings> read_shortcut_settings(ShortcutSettingsState& state) {
    SettingsLock lock(state);
    if (state.poisoned)
        return std::unexpected(unavailable());
    return state.settings;
}

Result<ShortcutSettings> set_shortcut_settings(ShortcutSettingsState& state, commands::AppHandle& app,
                                               const Bindings& bindings) {
    // Both checks look at the argument alone, so they run before the lock and a bad request
    // changes nothing.
    if (!within_limits(bindings))
        return std::unexpected(std::string(kShortcutSettingsInvalid));
    auto next = normalize_shortcut_settings(bindings);
    if (!next)
        return std::unexpected(next.error());
    SettingsLock lock(state);
    if (!lock.usable())
        return std::unexpected(unavailable());
    auto old = normalize_shortcut_settings(state.settings.bindings);
    if (!old)
        return std::unexpected(old.error());
    platform::GlobalShortcutFacility& facility = *state.facility;

    std::vector<int> changed;
    for (int action = 0; action < 3; ++action) {
        // The normalised forms are compared, so a new spelling of the same combination registers
        // nothing, yet its text is still saved below.
        if ((*next)[action] != (*old)[action])
            changed.push_back(action);
    }
    // All old combinations go before any new one is taken. With A, B, C stored and A, C, B wanted,
    // `changed` is 1 and 2; taking C for action 1 while action 2 still held it would clash.
    std::vector<int> unregistered;
    for (int action : changed) {
        // A combination that was not registered, because recording is paused or it was lost
        // earlier, is skipped and so is not put back by a rollback either.
        if (!facility.is_registered((*old)[action]))
            continue;
        if (auto gone = unregister_global_shortcut(facility, (*old)[action]); !gone) {
            // Results are ignored here because `mark_lost` then asks the facility which
            // combinations really came back.
            for (int back : unregistered)
                (void)register_global_shortcuts(facility, (*old)[back], back);
            mark_lost(state, *old);
            return std::unexpected(gone.error());
        }
        unregistered.push_back(action);
    }
    // While recording is paused nothing is registered; resuming registers what is stored by then.
    std::vector<int> registered;
    std::optional<std::string> failure;
    if (!state.recording_paused.load()) {
        for (int action : changed) {
            if (auto taken = register_global_shortcuts(facility, (*next)[action], action); !taken) {
                failure = taken.error();
                break;
            }
            registered.push_back(action);
        }
    }
    // The file is written only once every new combination has been taken, so a refused one never
    // reaches the disk. A failed save takes the same rollback as a refusal.
    if (!failure) {
        if (auto saved = save_shortcut_file(state.path, bindings); !saved)
            failure = saved.error();
    }
    if (failure) {
        // New ones go first, since after a swap an old combination may be held by another action's
        // new registration.
        for (int action : registered)
            (void)unregister_global_shortcut(facility, (*next)[action]);
        std::string message = std::move(*failure);
        for (int action : unregistered) {
            if (auto back = register_global_shortcuts(facility, (*old)[action], action); !back)
                message += fmt::format(fmt::runtime(kShortcutRestoreFailedTemplate), back.error());
        }
        mark_lost(state, *old);
        return std::unexpected(std::move(message));
    }

    // Memory follows the file, so a failed save leaves the stored bindings untouched. Errors are
    // cleared only for changed actions; an unchanged one that was lost keeps its text.
    state.settings.bindings = bindings;
    for (int action : changed)
        state.settings.errors.erase(binding_id(action));
    ShortcutSettings copy = state.settings;
    // Released before the event so that a listener reading the settings does not wait on this
    // holder; the copy keeps the event and the answer identical.
    lock.unlock();
    app.emit(kShortcutsChangedEvent, shortcut_settings_json(copy));
    return copy;
}

Result<> set_shortcut_recording(ShortcutSettingsState& state, commands::AppHandle& app, bool active) {
    SettingsLock lock(state);
    if (!lock.usable())
        return std::unexpected(unavailable());
    // Asking for the state already in force succeeds without registering anything or sending an
    // event.
    if (state.recording_paused.load() == active)
        return {};
    auto combinations = normalize_shortcut_settings(state.settings.bindings);
    if (!combinations)
        return std::unexpected(combinations.error());
    platform::GlobalShortcutFacility& facility = *state.facility;

    if (active) {
        std::vector<int> unregistered;
        for (int action = 0; action < 3; ++action) {
            if (!facility.is_registered((*combinations)[action]))
                continue;
            if (auto gone = unregister_global_shortcut(facility, (*combinations)[action]); !gone) {
                // If one shortcut cannot be released, those already released are put back and the
                // pause flag stays false.
                for (int back : unregistered)
                    (void)register_global_shortcuts(facility, (*combinations)[back], back);
                return std::unexpected(gone.error());
            }
            unregistered.push_back(action);
        }
        state.recording_paused.store(true);
        return {};
    }

    state.recording_paused.store(false);
    std::string refusals;
    // Unlike a settings change, resuming does not stop at the first refusal: each action is tried
    // and gets its own error text or has its old one cleared.
    for (int action = 0; action < 3; ++action) {
        const auto& combination = (*combinations)[action];
        if (facility.is_registered(combination)) {
            state.settings.errors.erase(binding_id(action));
        } else if (auto taken = register_global_shortcuts(facility, combination, action); taken) {
            state.settings.errors.erase(binding_id(action));
        } else {
            state.settings.errors[binding_id(action)] = taken.error();
            // Refusals are joined by "；" with none in front: two refusals a and b read "a；b".
            refusals += (refusals.empty() ? "" : "；") + taken.error();
        }
    }
    const ShortcutSettings copy = state.settings;
    lock.unlock();
    app.emit(kShortcutsChangedEvent, shortcut_settings_json(copy));
    // Recording has ended and the event is out even when this returns an error; the error only
    // reports the shortcuts that were refused.
    if (!refusals.empty())
        return std::unexpected(std::move(refusals));
    return {};
}

commands::Command get_shortcut_settings_command() {
    return commands::command_for("get_shortcut_settings")
        .state<ShortcutSettingsState>("state")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            return settings_reply(read_shortcut_settings(*context.state<ShortcutSettingsState>()));
        });
}

commands::Command set_shortcut_settings_command() {
    return commands::command_for("set_shortcut_settings")
        .state<ShortcutSettingsState>("state")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            return settings_reply(set_shortcut_settings(*context.state<ShortcutSettingsState>(), context.app(),
                                                        context.get<Bindings>("bindings")));
        });
}

commands::Command set_shortcut_recording_command() {
    return commands::command_for("set_shortcut_recording")
        .state<ShortcutSettingsState>("state")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            auto done = set_shortcut_recording(*context.state<ShortcutSettingsState>(), context.app(),
                                               context.get<bool>("active"));
            if (!done)
                return std::unexpected(commands::Json(done.error()));
            return commands::Json(nullptr);
        });
}

}  // namespace quorvelle::shell
