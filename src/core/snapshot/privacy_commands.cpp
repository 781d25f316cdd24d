/*
 * Runs the privacy lock's actions and wraps them in the two commands the windows call. A request
 * takes the store lock, applies the idle rule, passes the password check if the action needs one,
 * changes the state and answers with a new snapshot. All steps share the PrivacyLockState kept in
 * the store, whose config part is also written to the database. Actions that re-encrypt several
 * notes do so inside a savepoint, while plain setting changes copy the config, edit it and put the
 * copy back if the save fails. Windows are closed and events sent only after the store lock is
 * released.
 */
#include "snapshot/privacy_commands.h"

#include <chrono>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "notes/attachment_rows.h"
#include "privacy/lock_password.h"
#include "snapshot/load_snapshot.h"
#include "snapshot/save_snapshot.h"
#include "store/row_loading.h"
#include "util/random_ids.h"
#include "windows/privacy_surfaces.h"

namespace quorvelle::snapshot {

namespace {

constexpr std::string_view kActionInvalid = "隐私锁操作无效";
constexpr std::string_view kAlreadyConfigured = "已有隐私锁密码，请使用重设入口";
constexpr std::string_view kScopeIsAll = "请先将保护范围改为指定便签";
constexpr std::string_view kProtectedByGroup = "该便签由分组保护，请先移出分组或取消分组隐私锁";
constexpr std::string_view kGroupNotProtected = "该分组未设置隐私锁";
constexpr std::string_view kNoteNotProtected = "该便签未设置隐私锁";
constexpr std::string_view kIdleInvalid = "闲置时间无效";
// Answers a check made while a block is already running; kJustBlocked answers the failure that
// starts the block.
constexpr std::string_view kBlocked = "密码错误次数过多，请一分钟后重试";
constexpr std::string_view kNoPassword = "请先设置隐私锁密码";
// The text names three failures and one minute, so it has to change together with the limit in
// verify_privacy_password and with kBlockMilliseconds.
constexpr std::string_view kJustBlocked = "连续输错3次，请一分钟后重试";
constexpr std::string_view kWrongPassword = "隐私锁密码不正确";
constexpr std::string_view kGroupMissing = "分组已不存在";
// In milliseconds because it is added to the value of unix_milliseconds().
constexpr std::uint64_t kBlockMilliseconds = 60000;

// Copies the text into an owned string; the returned std::unexpected converts to a Result of
// whatever value type the caller returns.
std::unexpected<std::string> fail(std::string_view text) {
    return std::unexpected(std::string(text));
}

// Wall-clock time, which keeps its meaning across restarts: blocked_until is stored with the
// configuration and compared with this value later. The other deadlines here use privacy.now() and
// live only in memory.
std::uint64_t unix_milliseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// Saves the configuration; when that fails, memory goes back to `before`.
Result<> save_or_restore(store::Store& store, const privacy::PrivacyConfig& before) {
    auto saved = save_privacy_config(store);
    if (!saved)
        store.privacy().config = before;
    return saved;
}

// May be null, so callers check it before sealing or comparing a verifier and answer
// kProtectionFailedText when it is.
const privacy::PrivateCodec* codec_of(const privacy::PrivacyLayer& privacy) {
    return privacy.sealing_codec();
}

// The note opens with a new edit token, and the idle time starts anew.
void unlock_note(privacy::PrivacyLockState& state, const std::string& id) {
    // Assigning replaces an existing token together with its closing deadline, so a note unlocked
    // again within the two seconds after "lock-note" is no longer due to close.
    state.edit_tokens[id] = privacy::EditToken{util::new_hyphenated_uuid(), std::nullopt};
    state.unlocked_notes.insert(id);
}

// Kept apart from unlock_note so that unlocking a group restarts the idle time once, after its
// loop, and not once for each note.
void restart_idle_time(privacy::PrivacyLockState& state, const privacy::PrivacyLayer& privacy) {
    state.epoch = privacy::take_privacy_epoch();
    state.last_input_time = privacy.now();
    state.last_input_tick = privacy.read_last_input_tick();
}

// Runs `change` inside `name`; on any failure the database and the configuration go back to where they
// were. Everything is relocked either way.
template <class Change>
Result<> in_privacy_savepoint(store::Store& store, const privacy::PrivacyLayer& privacy, std::string_view name,
                              std::string_view begin_failure, Change&& change) {
    // A reference into the store: `change` edits this same config through store.privacy(), which
    // is why assigning `before` further down undoes its edits.
    privacy::PrivacyLockState& state = store.privacy();
    const privacy::PrivacyConfig before = state.config;
    // The name goes into the SQL unquoted, so it must be a plain identifier; the callers pass
    // fixed words. An empty `begin_failure` selects the database's own error text, otherwise the
    // given text is used.
    if (auto begun = store.connection().execute(fmt::format("SAVEPOINT {}", name)); !begun)
        return begin_failure.empty() ? std::unexpected(notes::database_text(begun.error())) : fail(begin_failure);
    // The configuration is saved inside the same savepoint as the re-encrypted rows. Saved outside
    // it, a failure between the two could leave notes sealed that the configuration calls open, or
    // the reverse. For this reason `change` asks for ConfigSave::by_caller.
    Result<> done = change();
    if (done)
        done = save_privacy_config(store);
    if (done) {
        // A failed RELEASE counts as a failure of the whole change, so it falls through to the
        // rollback below.
        if (auto released = store.connection().execute(fmt::format("RELEASE {}", name)); !released)
            done = begin_failure.empty() ? std::unexpected(notes::database_text(released.error()))
                                         : fail(begin_failure);
    }
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack; the RELEASE after it
    // takes it off, so that the transaction does not stay open. `done` keeps the first error,
    // whatever this cleanup returns.
    if (!done) {
        (void)store.connection().execute(fmt::format("ROLLBACK TO {0}; RELEASE {0}", name));
        state.config = before;
    }
    // Comes after the configuration is settled, so the relock works with the new config on success
    // and with the restored one on failure.
    privacy::lock_all_private_content(state, privacy.now());
    return done;
}

// A group that was found to exist, with the ids of its notes in snapshot order; the list may be
// empty.
struct GroupNotes {
    std::string group;
    std::vector<std::string> notes;
};

// Group membership is not read from a column here but worked out by check_note_library_groups over
// all loaded rows. To-dos are left out because only categories matter for it.
Result<GroupNotes> group_notes(store::Store& store, const std::string& group) {
    auto snapshot = store::load_all_rows(store, privacy::TodoRows::left_out);
    if (!snapshot)
        return std::unexpected(store::store_error_text(snapshot.error()));
    auto library = check_note_library_groups(*snapshot);
    if (!library)
        return std::unexpected(std::move(library.error()));
    // A group that exists but holds no notes passes this test and gives an empty list, so it can
    // still be protected.
    if (!library->groups.contains(group))
        return fail(kGroupMissing);
    GroupNotes found{group, {}};
    for (const model::CategoryRecord& category : snapshot->categories) {
        const auto entry = library->note_groups.find(category.id);
        // Only rows of kind 0 count as notes, the same condition all_note_ids puts in its query.
        if (category.kind == 0 && entry != library->note_groups.end() && entry->second == group)
            found.notes.push_back(category.id);
    }
    return found;
}

// Collects the ids completely before the caller starts rewriting rows, so no statement is still
// reading the table during the re-encryption.
Result<std::vector<std::string>> all_note_ids(store::Store& store) {
    auto rows = store.connection().prepare("SELECT id FROM categories WHERE kind=0 ORDER BY sort_order, id");
    if (!rows)
        return std::unexpected(notes::database_text(rows.error()));
    std::vector<std::string> ids;
    while (true) {
        auto row = rows->step();
        if (!row)
            return std::unexpected(notes::database_text(row.error()));
        // A step that succeeds with false means there are no more rows; an empty table therefore
        // gives an empty list and not an error.
        if (!*row)
            return ids;
        ids.push_back(rows->column_text(0));
    }
}

// Serves "all" (`all` true) and "off" (`all` false). Both re-encrypt each listed note to the
// wanted state and then adjust the configuration; the savepoint helper saves it and relocks.
Result<> set_privacy_scope(store::Store& store, const privacy::PrivacyLayer& privacy, bool all) {
    return in_privacy_savepoint(store, privacy, "privacy_scope", kPrivacyConfigSaveFailed, [&]() -> Result<> {
        privacy::PrivacyConfig& config = store.privacy().config;
        std::vector<std::string> ids;
        if (all) {
            auto stored = all_note_ids(store);
            if (!stored)
                return std::unexpected(std::move(stored.error()));
            ids = std::move(*stored);
        } else {
            // Copied out of the set, so the loop does not walk protected_notes while
            // reencrypt_private_notes works on the same store.
            ids.assign(config.protected_notes.begin(), config.protected_notes.end());
        }
        for (const std::string& id : ids)
            if (auto done = privacy.reencrypt_private_notes(store, id, all, privacy::ConfigSave::by_caller); !done)
                return done;
        config.all_notes = all;
        // "off" also drops the password: with an empty verifier, "setup" is accepted again and
        // verify_privacy_password answers kNoPassword. Compare "selected", which clears all_notes
        // alone and leaves notes, groups and password as they are.
        if (!all) {
            config.protected_groups.clear();
            config.inherited_groups.clear();
            config.verifier.clear();
            config.salt.clear();
        }
        return {};
    });
}

// Handles the three group actions; for these `note_id` carries the id of a group. Unlocking
// changes memory only, while protecting and removing rewrite notes and therefore go through the
// savepoint.
Result<> group_action(store::Store& store, const privacy::PrivacyLayer& privacy, const PrivacyActionArgs& args) {
    auto found = group_notes(store, args.note_id);
    if (!found)
        return std::unexpected(std::move(found.error()));
    privacy::PrivacyLockState& state = store.privacy();
    if (args.action == "unlock-group") {
        if (!state.config.protected_groups.contains(found->group))
            return fail(kGroupNotProtected);
        // Notes of the group that are not in protected_notes get no edit token, for instance one
        // that joined the group without being sealed.
        for (const std::string& id : found->notes)
            if (state.config.protected_notes.contains(id))
                unlock_note(state, id);
        state.unlocked_groups.insert(found->group);
        restart_idle_time(state, privacy);
        return {};
    }
    const bool protect = args.action == "protect-group";
    return in_privacy_savepoint(store, privacy, "privacy_group", "", [&]() -> Result<> {
        privacy::PrivacyConfig& config = state.config;
        for (const std::string& id : found->notes) {
            if (protect) {
                // A note that is already protected is skipped and gets no inherited entry. Say A
                // is protected by itself and B is open: protecting the group records only B as
                // inherited, and a later "remove-group" opens B and leaves A sealed.
                if (config.protected_notes.contains(id))
                    continue;
                if (auto done = privacy.reencrypt_private_notes(store, id, true, privacy::ConfigSave::by_caller); !done)
                    return done;
                config.inherited_groups[id] = found->group;
                continue;
            }
            const auto entry = config.inherited_groups.find(id);
            // Only notes that got their protection from this very group are undone; those
            // protected by themselves or through another group stay sealed.
            if (entry == config.inherited_groups.end() || entry->second != found->group)
                continue;
            // While all notes are in scope the note has to stay sealed, so only its inherited
            // entry goes.
            if (!config.all_notes)
                if (auto done = privacy.reencrypt_private_notes(store, id, false, privacy::ConfigSave::by_caller); !done)
                    return done;
            config.inherited_groups.erase(id);
        }
        if (protect)
            config.protected_groups.insert(found->group);
        else
            config.protected_groups.erase(found->group);
        return {};
    });
}

// "setup" is exempt because its password is the new one, with nothing to compare it to. The others
// only lock or set the idle time. An unknown word would give true here, so known_action has to run
// first.
bool needs_password(std::string_view action) {
    return action != "setup" && action != "lock" && action != "lock-note" && action != "idle";
}

// The complete list of accepted actions. One added here without its own branch in
// run_privacy_action would end in the last step there, which opens the export window.
bool known_action(std::string_view action) {
    for (std::string_view known : {"setup", "protect", "remove", "protect-group", "remove-group", "unlock-group",
                                   "unlock", "lock", "lock-note", "idle", "all", "selected", "off", "export",
                                   "restore"})
        if (action == known)
            return true;
    return false;
}

}  // namespace

// Does not ask for the old password or refuse when one exists; callers must settle that first.
// "setup" requires an empty verifier, and the reset command proves the account. The steps that can
// fail before the save all come before the configuration is touched.
Result<> set_lock_password(store::Store& store, const privacy::PrivacyLayer& privacy, std::string_view password) {
    if (auto format = privacy::check_privacy_password_format(password); !format)
        return format;
    const privacy::PrivateCodec* codec = codec_of(privacy);
    if (!codec)
        return fail(privacy::kProtectionFailedText);
    std::string salt = util::new_hyphenated_uuid();
    auto key = privacy::derive_password_verifier(password, salt);
    if (!key)
        return std::unexpected(std::move(key.error()));
    auto verifier = privacy::seal_password_verifier(*codec, *key);
    if (!verifier)
        return std::unexpected(std::move(verifier.error()));
    privacy::PrivacyLockState& state = store.privacy();
    const privacy::PrivacyConfig before = state.config;
    state.config.verifier = std::move(*verifier);
    state.config.salt = std::move(salt);
    state.config.failures = 0;
    state.config.blocked_until = 0;
    // Runs before the save, so content is locked even when the save fails and the old password is
    // put back.
    privacy::lock_all_private_content(state, privacy.now());
    return save_or_restore(store, before);
}

// Writes whatever config the store holds in memory at that moment, so callers edit first and then
// save. Inside a savepoint the write is undone with the rest.
Result<> save_privacy_config(store::Store& store) {
    if (auto saved = store::set_app_meta(store, "privacy-lock-v1",
                                         privacy::serialize_privacy_config(store.privacy().config));
        !saved)
        return fail(kPrivacyConfigSaveFailed);
    return {};
}

// "unlock" and "unlock-group" are not in the list, so opening a note closes no private surface.
bool is_surface_action(std::string_view action) {
    for (std::string_view surface : {"lock", "lock-note", "protect", "protect-group", "all", "off"})
        if (action == surface)
            return true;
    return false;
}

Result<> verify_privacy_password(store::Store& store, const privacy::PrivacyLayer& privacy,
                                 std::string_view password) {
    // Comes first, so a password of the wrong form is refused without being counted as a failure.
    // The block, the missing password and the codec are tested before counting as well.
    if (auto format = privacy::check_privacy_password_format(password); !format)
        return format;
    privacy::PrivacyConfig& config = store.privacy().config;
    const std::uint64_t now = unix_milliseconds();
    // Strictly greater: with blocked_until at 1060000, a check at 1059999 is refused and one at
    // 1060000 goes through.
    if (config.blocked_until > now)
        return fail(kBlocked);
    if (config.verifier.empty())
        return fail(kNoPassword);
    const privacy::PrivateCodec* codec = codec_of(privacy);
    if (!codec)
        return fail(privacy::kProtectionFailedText);
    auto derived = privacy::derive_password_verifier(password, config.salt);
    if (!derived)
        return std::unexpected(std::move(derived.error()));
    auto matches = privacy::password_matches(*codec, config.verifier, *derived);
    if (!matches)
        return std::unexpected(std::move(matches.error()));
    const privacy::PrivacyConfig before = config;
    // A match ends the row of failures. The zeroed count is saved too, and if that save fails the
    // check as a whole fails.
    if (*matches) {
        config.failures = 0;
        config.blocked_until = 0;
        return save_or_restore(store, before);
    }
    // Traced from zero: two wrong passwords store 1 and then 2; the third reaches 3, which is
    // above 2, so the count returns to 0 and the block runs for 60000 ms from `now`. After the
    // block, three new attempts are available.
    config.failures = static_cast<std::uint8_t>(config.failures + 1);
    if (config.failures > 2) {
        config.failures = 0;
        config.blocked_until = now + kBlockMilliseconds;
    }
    if (auto saved = save_or_restore(store, before); !saved)
        return saved;
    // An earlier block was already refused above, so blocked_until can lie ahead of `now` only if
    // this very attempt set it.
    return fail(config.blocked_until > now ? kJustBlocked : kWrongPassword);
}

// The idle rule runs first, so an action never works on notes that should already have been
// relocked. The unknown-action test precedes the password check, so a bad action name costs no
// attempt.
Result<> run_privacy_action(store::Store& store, const privacy::PrivacyLayer& privacy, const PrivacyActionArgs& args) {
    (void)privacy.enforce_privacy_idle_lock(store.privacy());
    const std::string& action = args.action;
    if (!known_action(action))
        return fail(kActionInvalid);
    privacy::PrivacyLockState& state = store.privacy();
    if (action == "setup") {
        if (!state.config.verifier.empty())
            return fail(kAlreadyConfigured);
        return set_lock_password(store, privacy, args.password);
    }
    if (action == "lock") {
        privacy::lock_all_private_content(state, privacy.now());
        return {};
    }
    if (action == "lock-note") {
        state.unlocked_notes.erase(args.note_id);
        // The edit token is kept for two more seconds and not dropped with the unlock. The
        // deadline is set only once: locked at second 10 it is 12, and a second "lock-note" at 11
        // leaves it at 12.
        if (auto token = state.edit_tokens.find(args.note_id);
            token != state.edit_tokens.end() && !token->second.closing_deadline)
            token->second.closing_deadline = privacy.now() + std::chrono::seconds(2);
        state.epoch = privacy::take_privacy_epoch();
        return {};
    }
    if (action == "idle") {
        // A missing value means 3. Zero is the choice of 30 seconds: it fills idle_seconds and
        // puts the minutes at 3. Any other choice clears idle_seconds, so the two settings do not
        // compete.
        const std::int64_t minutes = args.minutes.value_or(3);
        if (minutes != 0 && minutes != 1 && minutes != 3 && minutes != 5 && minutes != 10 && minutes != 20 &&
            minutes != 30)
            return fail(kIdleInvalid);
        const privacy::PrivacyConfig before = state.config;
        if (minutes == 0) {
            state.config.idle_seconds = 30;
            state.config.idle_minutes = 3;
        } else {
            state.config.idle_minutes = static_cast<std::uint64_t>(minutes);
            state.config.idle_seconds.reset();
        }
        return save_or_restore(store, before);
    }
    // A successful check has itself saved the configuration with zero failures, so the `before`
    // copies taken below already contain that and a later restore does not bring old failures
    // back.
    if (needs_password(action))
        if (auto verified = verify_privacy_password(store, privacy, args.password); !verified)
            return verified;
    if (action == "protect") {
        if (auto done = privacy.reencrypt_private_notes(store, args.note_id, true); !done)
            return done;
        // Taken after the re-encryption, so a failed save brings back only the inherited entry.
        // Erasing that entry makes the protection the note's own: a later "remove-group" passes
        // over it.
        const privacy::PrivacyConfig before = state.config;
        state.config.inherited_groups.erase(args.note_id);
        return save_or_restore(store, before);
    }
    // Protection that comes from the wider scope or from a group cannot be lifted for one note;
    // the scope is tested first, so with both in force the user reads kScopeIsAll.
    if (action == "remove") {
        if (state.config.all_notes)
            return fail(kScopeIsAll);
        if (state.config.inherited_groups.contains(args.note_id))
            return fail(kProtectedByGroup);
        return privacy.reencrypt_private_notes(store, args.note_id, false);
    }
    if (action == "protect-group" || action == "remove-group" || action == "unlock-group")
        return group_action(store, privacy, args);
    if (action == "unlock") {
        if (!state.config.protected_notes.contains(args.note_id))
            return fail(kNoteNotProtected);
        unlock_note(state, args.note_id);
        restart_idle_time(state, privacy);
        return {};
    }
    if (action == "all" || action == "off")
        return set_privacy_scope(store, privacy, action == "all");
    // Notes already sealed stay protected; from now on "remove" can open them one by one. No row
    // is rewritten, so no savepoint is needed.
    if (action == "selected") {
        const privacy::PrivacyConfig before = state.config;
        state.config.all_notes = false;
        return save_or_restore(store, before);
    }
    // "export" and "restore"
    state.export_verification = privacy.now() + std::chrono::seconds(60);
    return {};
}

// The idle rule runs before the status is computed, so a window asking after the idle time learns
// that the notes are locked. The reply is built from a copy, outside the lock.
commands::Command privacy_status_command() {
    return commands::command_for("privacy_status")
        .state<commands::AppState>("state")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            commands::AppState& app_state = *context.state<commands::AppState>();
            privacy::PrivacyStatus status;
            {
                auto guard = commands::lock_store_for_command(app_state);
                if (!guard)
                    return std::unexpected(commands::Json(std::move(guard.error())));
                privacy::PrivacyLockState& state = guard->store().privacy();
                (void)app_state.privacy().enforce_privacy_idle_lock(state);
                status = privacy::compute_privacy_status(state);
            }
            return privacy::privacy_status_to_value(status);
        });
}

commands::Command privacy_action_command() {
    return commands::command_for("privacy_action")
        .state<commands::AppState>("state")
        .run([](commands::CommandContext& context) -> commands::CommandResult {
            commands::AppState& app_state = *context.state<commands::AppState>();
            // "action" is read as a required argument, while the three others are looked up and
            // may be absent.
            PrivacyActionArgs args{context.get<std::string>("action"), {}, {}, std::nullopt};
            if (const auto* note = context.get_if<std::string>("noteId"))
                args.note_id = *note;
            if (const auto* password = context.get_if<std::string>("password"))
                args.password = *password;
            if (const auto* minutes = context.get_if<std::int64_t>("minutes"))
                args.minutes = *minutes;
            const bool surface = is_surface_action(args.action);
            auto policy = context.app().states().get<windows::WindowPolicy>();
            std::string reply;
            privacy::PrivacyStatus status;
            std::optional<std::uint64_t> token;
            {
                // Action, snapshot, status and token share one hold of the lock, so the reply and
                // the event describe the same state. The block ends before windows are touched and
                // the lock is taken again for the checkpoint.
                auto guard = commands::lock_store_for_command(app_state);
                if (!guard)
                    return std::unexpected(commands::Json(std::move(guard.error())));
                store::Store& store = guard->store();
                if (auto done = run_privacy_action(store, app_state.privacy(), args); !done)
                    return std::unexpected(commands::Json(std::move(done.error())));
                auto text = snapshot_text_of(store, app_state.privacy(), "main");
                if (!text)
                    return std::unexpected(commands::Json(std::move(text.error())));
                reply = std::move(*text);
                status = privacy::compute_privacy_status(store.privacy());
                // Without a window policy, or for an action outside the surface list, the token
                // stays empty and the event goes out without one.
                if (surface && policy)
                    token = windows::bump_privacy_surface_token(*policy);
            }
            if (surface)
                windows::close_private_surfaces(context.app(), policy.get());
            // No plaintext of a just-sealed note may stay behind in the write-ahead log.
            if (auto guard = commands::lock_store_for_command(app_state))
                (void)guard->store().connection().execute("PRAGMA wal_checkpoint(TRUNCATE);");
            windows::emit_privacy_changed(context.app(), status, token);
            return commands::Reply::ready(std::move(reply));
        });
}

}  // namespace quorvelle::snapshot
