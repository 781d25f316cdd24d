/*
 * Carries out the editor's attachment commands: inserting a chosen file, picking images and
 * reading them in slices, opening a stored file in another application, and saving a stored
 * picture or file to a chosen path. The handlers first check that the calling window may act for
 * the owner. Those that show a dialog hold no store lock while it is up; where the store is needed
 * afterwards, they take the lock again and compare the account noted before. Picked images are not
 * stored here: the pick is kept per window under a token, which later reads and the clear must
 * present.
 */
#include "attachments/editor_file_commands.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/command_catalogue.h"
#include "notes/attachment_policy.h"
#include "notes/editor_files.h"
#include "notes/image_reads.h"
#include "notes/note_uploads.h"
#include "platform/auxiliary_windows.h"
#include "platform/file_dialogs.h"
#include "platform/opener.h"
#include "util/random_ids.h"
#include "windows/settings_window.h"
#include "windows/shared_window_states.h"

namespace quorvelle::attachments {

namespace {

namespace fs = std::filesystem;
using commands::CommandContext;
using commands::CommandResult;
using commands::Json;
using notes::Owner;
using Ordered = nlohmann::ordered_json;

// These two texts are handed to store_of_same_account as its refusal, so the reader is asked to
// choose a file or a picture again, whichever the command was about.
constexpr std::string_view kFileAccountChanged = "账号已切换，请重新选择附件";
constexpr std::string_view kImageAccountChanged = "账号已切换，请重新选择图片";
constexpr std::string_view kPickExpired = "图片选择已经失效，请重新选择";
constexpr std::string_view kReadRangeInvalid = "图片读取范围无效";

// The error side of a CommandResult is JSON, so the reader text travels as a plain JSON string.
CommandResult fail(std::string text) { return std::unexpected(Json(std::move(text))); }

// Keeps the docked main panel open while a dialog of "main" (and the work after it) runs.
class DialogCount {
  public:
    // Only the "main" label looks up the policy. For other windows the pointer stays null, and
    // both the constructor and the destructor then do nothing.
    DialogCount(commands::AppHandle& app, std::string_view label)
        : policy_(label == "main" ? app.states().get<windows::WindowPolicy>() : nullptr) {
        if (policy_)
            ++policy_->open_dialogs;
    }
    // A copy would run the destructor a second time for one increment and leave open_dialogs too
    // low, so copying is ruled out.
    DialogCount(const DialogCount&) = delete;
    DialogCount& operator=(const DialogCount&) = delete;
    // Runs on every way out of a handler, early error returns included, so the increment is always
    // taken back. Because it is a count and not a flag, two overlapping handlers of "main" give 2,
    // and the first to finish leaves 1.
    ~DialogCount() {
        if (policy_)
            --policy_->open_dialogs;
    }

  private:
    // Shared ownership keeps the policy alive until the destructor has lowered the count, however
    // long the dialog stays open.
    std::shared_ptr<windows::WindowPolicy> policy_;
};

// After a dialog returned: the shown main panel stays expanded until the next press outside it.
void after_dialog(const CommandContext& context) {
    // Does nothing when no AuxiliaryWindows state is registered. Callers run this before looking
    // at the dialog's result, so a cancelled dialog is treated like a confirmed one.
    if (auto windows = context.app().states().get<platform::AuxiliaryWindows>())
        windows::hold_main_panel_for_dialog(context.app(), *windows, context.caller_label());
}

// Looks the note window up afresh at each call. A handler can therefore repeat it after a dialog
// and get the answer for the registration as it is then.
Result<> check_window(const CommandContext& context, const Owner& owner) {
    return notes::check_owner_window(context.caller_label(), owner, note_window_lookup(context.app()));
}

// The owner's existence under a short store lock; the open data space's account, to compare later.
Result<std::optional<std::string>> owner_account(commands::AppState& state, const Owner& owner, bool allow_deleted) {
    // The guard lives only until this function returns, so the lock is free again before the
    // caller opens its dialog. An empty optional inside a successful result means a data space
    // without an id; it is not an error.
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return std::unexpected(guard.error());
    if (auto exists = notes::check_owner_exists(guard->store(), state.privacy(), owner, allow_deleted); !exists)
        return std::unexpected(exists.error());
    return guard->slot().space_id;
}

// The store again after a dialog, refused when another account's data space is open now.
Result<commands::StoreGuard> store_of_same_account(commands::AppState& state, const std::optional<std::string>& noted,
                                                   std::string_view changed) {
    // On success the returned guard still holds the store lock, and the caller keeps it for as
    // long as it keeps the guard. On a mismatch the local guard is destroyed and the lock
    // released.
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return std::unexpected(guard.error());
    // Compares optionals: two empty ones count as the same account, while an empty one and an id,
    // or two different ids, are refused.
    if (guard->slot().space_id != noted)
        return std::unexpected(std::string(changed));
    return guard;
}

std::optional<std::string> note_of(const Owner& owner) {
    return owner.kind == Owner::Kind::Note ? std::optional(owner.id) : std::nullopt;
}
std::optional<std::string> todo_of(const Owner& owner) {
    return owner.kind == Owner::Kind::Todo ? std::optional(owner.id) : std::nullopt;
}

// The first group admits every file, so the groups only sort what the dialog shows. They are no
// check on the type of file that comes back.
std::vector<platform::FileFilter> insert_filters() {
    return {{"所有文件", {"*"}},
            {"文档与数据", {"docx", "doc", "xlsx", "xls", "pptx", "ppt", "pdf", "txt", "md", "csv", "tsv", "json",
                            "log", "xml", "yaml", "yml", "rtf", "odt", "ods", "odp", "zip", "7z", "rar"}},
            {"音频与视频", {"mp3", "wav", "m4a", "aac", "flac", "ogg", "opus", "mp4", "webm", "mov", "mkv", "avi",
                            "wmv", "mpeg", "mpg"}}};
}

CommandResult insert_file(CommandContext& context, const notes::AttachmentProtection& protection) {
    const auto& owner = context.get<Owner>("owner");
    const auto& active = context.get<std::vector<std::string>>("activeIds");
    if (auto allowed = check_window(context, owner); !allowed)
        return fail(allowed.error());
    // Refused before the dialog opens, so the reader does not choose a file for a request that
    // cannot succeed. A list of exactly kMaxContextIds entries still passes.
    if (active.size() > notes::kMaxContextIds)
        return fail(std::string(notes::kContextTooLong));
    auto state = context.state<commands::AppState>();
    // The account is noted before the dialog because the data space may be switched while it is
    // open; without this value the file could land in another account's store.
    auto noted = owner_account(*state, owner, false);
    if (!noted)
        return fail(noted.error());
    DialogCount counted(context.app(), context.caller_label());
    const auto chosen = context.state<platform::NativeFileDialogs>()->open_files(
        {context.caller_label(), "插入附件", insert_filters(), false, false});
    after_dialog(context);
    // A cancelled dialog is a normal outcome: the page receives null, not an error.
    if (chosen.empty())
        return Json(nullptr);
    // The file is read from disk before the store lock is taken, so a slow drive does not hold up
    // other commands. Only the first path is used.
    auto file = notes::read_chosen_file(chosen.front());
    if (!file)
        return fail(file.error());
    // The dialog may have been open for a long time, so the window and, below, the owner's
    // existence are checked again before anything is written.
    if (auto allowed = check_window(context, owner); !allowed)
        return fail(allowed.error());
    auto guard = store_of_same_account(*state, *noted, kFileAccountChanged);
    if (!guard)
        return fail(guard.error());
    store::Store& store = guard->store();
    if (auto exists = notes::check_owner_exists(store, state->privacy(), owner, false); !exists)
        return fail(exists.error());
    // Without a `context` argument the quota is worked out from `activeIds` alone; a sent context
    // replaces it completely and the two are not merged.
    const auto* sent = context.get_if<notes::AttachmentContext>("context");
    const notes::AttachmentContext quota = sent ? *sent : notes::AttachmentContext{{}, active, false};
    // The quota check and the storing run under the same guard. If the lock were released between
    // them, another insert could use up the space that was just found free.
    if (auto checked = notes::check_quota_before_add(store, note_of(owner), todo_of(owner), owner.step_id, quota,
                                                     file->bytes.size());
        !checked)
        return fail(checked.error());
    auto stored = notes::store_editor_file(store, state->privacy(), protection, owner, file->file_name, file->extension,
                                           file->bytes);
    if (!stored)
        return fail(stored.error());
    // An ordered object keeps the keys in the order written here, and its finished text is passed
    // on as the reply.
    Ordered reply{{"id", stored->id},
                  {"fileName", stored->file_name},
                  {"extension", stored->extension},
                  {"byteSize", stored->byte_size}};
    return commands::Reply::ready(reply.dump());
}

// Puts the stored extension through the same function that handles file names, then looks it up in
// the policy's list. "PDF" becomes "x.PDF" and is looked up as "pdf". An empty extension is never
// openable, whatever the list holds.
bool externally_openable(std::string_view extension) {
    // The extension of "x.{stored}" is the stored one lower-cased in ASCII.
    const std::string lower = notes::file_extension_of(fmt::format("x.{}", extension));
    const auto& allowed = notes::attachment_policy_init().external_extensions;
    return !extension.empty() && std::find(allowed.begin(), allowed.end(), lower) != allowed.end();
}

CommandResult open_file(CommandContext& context, const notes::AttachmentProtection& protection) {
    const auto& owner = context.get<Owner>("owner");
    if (auto allowed = check_window(context, owner); !allowed)
        return fail(allowed.error());
    DialogCount counted(context.app(), context.caller_label());
    auto state = context.state<commands::AppState>();
    auto guard = commands::lock_store_for_command(*state);
    if (!guard)
        return fail(guard.error());
    auto file = notes::read_editor_file(guard->store(), state->privacy(), protection, owner, context.get<std::string>("id"));
    // Overwriting the guard destroys it and so releases the store lock before the copy is written
    // and another application is started. `file` has its result already, and `guard` must not be
    // used as a store from here on.
    guard = std::unexpected(std::string());
    if (!file)
        return fail(file.error());
    // Checked after reading because the extension comes from the stored file and not from the
    // caller, and before writing so that a refused type leaves no copy on disk.
    if (!externally_openable(file->extension))
        return fail(std::string(notes::kNotOpenable));
    // The error_code overload reports a missing temporary folder without throwing; "/tmp" is then
    // used as the root.
    std::error_code error;
    const fs::path temp_root = fs::temp_directory_path(error);
    auto copy = notes::write_opened_copy(error ? fs::path("/tmp") : temp_root, *file);
    if (!copy)
        return fail(copy.error());
    after_dialog(context);
    auto opened = context.state<platform::Opener>()->open_file(*copy);
    if (!opened) {
        // Nothing was opened, so the copy just written is removed before the failure is reported.
        notes::remove_opened_copy(*copy);
        switch (opened.error().kind) {
            case platform::OpenFailure::Kind::NoApplication:
                return fail("系统没有关联可打开此附件的应用，可先另存为");
            case platform::OpenFailure::Kind::Status:
            case platform::OpenFailure::Kind::System:
                return fail(fmt::format("系统无法打开附件（错误码 {}）", opened.error().status));
        }
    }
    // Only a copy that the opener accepted is recorded; on failure the function has already
    // returned.
    context.state<notes::OpenedCopies>()->add(*copy);
    return Json(nullptr);
}

CommandResult pick_images(CommandContext& context) {
    const auto& owner = context.get<Owner>("owner");
    if (auto allowed = check_window(context, owner); !allowed)
        return fail(allowed.error());
    auto noted = owner_account(*context.state<commands::AppState>(), owner, false);
    if (!noted)
        return fail(noted.error());
    DialogCount counted(context.app(), context.caller_label());
    const auto chosen = context.state<platform::NativeFileDialogs>()->open_files(
        {context.caller_label(), "插入图片", {{"图片", {"png", "jpg", "jpeg", "jpe", "webp"}}}, true, true});
    after_dialog(context);
    if (chosen.empty())
        return Json(nullptr);
    // All chosen files are checked together, so one error refuses the whole pick and leaves the
    // window's earlier pick in place.
    auto files = notes::check_picked_images({chosen.begin(), chosen.end()});
    if (!files)
        return fail(files.error());
    // The pick remembers the account and the owner along with the files, because read_picked_image
    // compares both before it hands out bytes.
    notes::ImagePick pick{util::new_record_id(), std::move(*files), *noted, owner};
    // The reply has to be built before `pick` is moved into the map below. It gives the page
    // names, types and sizes but no paths; the page refers to a file by its index in this list.
    Ordered reply{{"token", pick.token}, {"files", Ordered::array()}};
    for (const notes::PickedImageFile& file : pick.files)
        reply["files"].push_back({{"name", file.name}, {"mimeType", file.mime_type}, {"byteSize", file.byte_size}});
    auto picks = context.state<notes::ImagePicks>();
    std::lock_guard lock(picks->mutex);
    // Each window has one pick at most. A new one replaces the old, and reads with the earlier
    // token are refused from then on.
    picks->by_window.insert_or_assign(context.caller_label(), std::move(pick));
    return commands::Reply::ready(reply.dump());
}

CommandResult read_picked_image(CommandContext& context) {
    const auto& owner = context.get<Owner>("owner");
    if (auto allowed = check_window(context, owner); !allowed)
        return fail(allowed.error());
    const auto length = context.get<std::uint64_t>("length");
    // The length must lie between 1 and kMaxPickedImageSlice, both included, so larger pictures
    // have to be fetched in several calls with a growing offset.
    if (length < 1 || length > notes::kMaxPickedImageSlice)
        return fail(std::string(kReadRangeInvalid));
    notes::PickedImageFile file;
    std::optional<std::string> account;
    {
        auto picks = context.state<notes::ImagePicks>();
        std::lock_guard lock(picks->mutex);
        const auto found = picks->by_window.find(context.caller_label());
        // A missing pick, a stale token and a different owner all give the same answer, since the
        // reader's remedy is the same: pick again.
        if (found == picks->by_window.end() || found->second.token != context.get<std::string>("token") ||
            found->second.owner != owner)
            return fail(std::string(kPickExpired));
        const auto index = context.get<std::uint64_t>("index");
        // Indexes count from 0: with three picked files 0 to 2 are valid and 3 is refused.
        if (index >= found->second.files.size())
            return fail("未选中该图片");
        // Copied while the mutex is held, because another command may replace or erase the pick
        // once it is released. The mutex is let go before the store lock is taken, so the two are
        // never held together here.
        file = found->second.files[index];
        account = found->second.account;
    }
    // The store is consulted on every slice though the bytes come from the picked file: a switched
    // account or a vanished owner stops the transfer part-way.
    auto state = context.state<commands::AppState>();
    {
        auto guard = store_of_same_account(*state, account, kImageAccountChanged);
        if (!guard)
            return fail(guard.error());
        if (auto exists = notes::check_owner_exists(guard->store(), state->privacy(), owner, false); !exists)
            return fail(exists.error());
    }
    auto bytes = notes::read_picked_slice(file, context.get<std::uint64_t>("offset"), length);
    if (!bytes)
        return fail(bytes.error());
    // The bridge carries JSON only: the slice travels as Base64, which the page decodes.
    return Json(notes::base64_encode(*bytes));
}

CommandResult clear_pick(CommandContext& context) {
    auto picks = context.state<notes::ImagePicks>();
    std::lock_guard lock(picks->mutex);
    const auto found = picks->by_window.find(context.caller_label());
    // The token is compared so that a late clear for an earlier pick cannot remove the one that
    // replaced it. Nothing to clear is not an error; the reply is null either way.
    if (found != picks->by_window.end() && found->second.token == context.get<std::string>("token"))
        picks->by_window.erase(found);
    return Json(nullptr);
}

// What differs between saving a picture and saving an attached file.
struct SaveKind {
    std::string_view title;
    std::string_view filter;
    std::string_view keep_extension;
    std::string_view account_changed;
    std::string_view open_failed;
    std::string_view write_failed;
    // Besides being passed to the extension check, this selects how save_as reads the bytes: true
    // reads by picture id, false reads an editor file of the owner.
    bool jpeg_alias;
    // Finds the suggested file name and extension for an owner and id; its failure ends the save.
    Result<notes::SaveName> (*resolve)(store::Store&, const privacy::PrivacyLayer&, const Owner&, std::string_view);
};

constexpr SaveKind kSaveImage{"另存图片",     "原图片格式",     "请保留图片扩展名 .{}", kImageAccountChanged,
                              "无法保存图片：{}", "图片另存失败：{}", true, notes::resolve_image_save_name};
constexpr SaveKind kSaveFile{"另存附件",     "原文件类型",     "请保留原文件扩展名 .{}", kFileAccountChanged,
                             "无法保存附件：{}", "附件另存失败：{}", false, notes::resolve_file_save_name};

CommandResult save_as(CommandContext& context, const notes::AttachmentProtection& protection, const SaveKind& kind) {
    const auto& owner = context.get<Owner>("owner");
    const auto& id = context.get<std::string>("id");
    if (auto allowed = check_window(context, owner); !allowed)
        return fail(allowed.error());
    DialogCount counted(context.app(), context.caller_label());
    auto state = context.state<commands::AppState>();
    notes::SaveName name;
    std::optional<std::string> noted;
    {
        // The name and the account are taken under one lock, so both describe the same data space.
        // The scope ends before the dialog, which must not run with the store locked.
        auto guard = commands::lock_store_for_command(*state);
        if (!guard)
            return fail(guard.error());
        auto resolved = kind.resolve(guard->store(), state->privacy(), owner, id);
        if (!resolved)
            return fail(resolved.error());
        name = std::move(*resolved);
        noted = guard->slot().space_id;
    }
    std::vector<platform::FileFilter> filters;
    // Without a known extension the dialog gets no filter, and the check of the chosen name below
    // is skipped too.
    if (!name.extension.empty())
        filters.push_back({std::string(kind.filter), {name.extension}});
    const auto chosen = context.state<platform::NativeFileDialogs>()->save_file(
        {context.caller_label(), std::string(kind.title), name.file_name, std::move(filters)});
    after_dialog(context);
    // False tells the page that the reader cancelled; true is returned only after the copy has
    // been written.
    if (!chosen)
        return Json(false);
    const fs::path target(*chosen);
    if (!name.extension.empty() && !notes::keeps_extension(target, name.extension, kind.jpeg_alias))
        return fail(fmt::format(fmt::runtime(kind.keep_extension), name.extension));
    std::vector<std::uint8_t> bytes;
    {
        auto guard = store_of_same_account(*state, noted, kind.account_changed);
        if (!guard)
            return fail(guard.error());
        if (kind.jpeg_alias) {
            // read_image_by_id is given no owner, so the owner and id are resolved again under
            // this lock first. Only success matters here; the name from before the dialog stays in
            // use. The other branch passes the owner to the read itself.
            if (auto again = kind.resolve(guard->store(), state->privacy(), owner, id); !again)
                return fail(again.error());
            auto image = notes::read_image_by_id({guard->store(), state->privacy(), protection}, id);
            if (!image)
                return fail(image.error());
            bytes = std::move(image->bytes);
        } else {
            auto file = notes::read_editor_file(guard->store(), state->privacy(), protection, owner, id);
            if (!file)
                return fail(file.error());
            bytes = std::move(file->bytes);
        }
    }
    // Runs after the store lock is released, as the bytes are now held locally and the target may
    // be slow.
    if (auto written = notes::write_chosen_copy(target, bytes, kind.open_failed, kind.write_failed); !written)
        return fail(written.error());
    return Json(true);
}

}  // namespace

std::vector<commands::Command> editor_file_commands(const AttachmentServices& services) {
    // The handlers below capture the protection object itself by reference, not the `services`
    // struct. That object must therefore outlive the returned commands, while `services` may go
    // away after this call.
    const notes::AttachmentProtection& protection = services.protection;
    std::vector<commands::Command> list;
    list.push_back(commands::command_for("insert_editor_file",
                                         {{"owner", read_owner_argument}, {"context", read_context_argument}})
                       .state<commands::AppState>("state")
                       .state<platform::NativeFileDialogs>("dialogs")
                       .run([&protection](CommandContext& context) { return insert_file(context, protection); }));
    list.push_back(commands::command_for("pick_editor_images", {{"owner", read_owner_argument}})
                       .state<commands::AppState>("state")
                       .state<notes::ImagePicks>("picks")
                       .state<platform::NativeFileDialogs>("dialogs")
                       .run(pick_images));
    list.push_back(commands::command_for("read_picked_editor_image", {{"owner", read_owner_argument}})
                       .state<commands::AppState>("state")
                       .state<notes::ImagePicks>("picks")
                       .run(read_picked_image));
    list.push_back(commands::command_for("clear_editor_image_pick").state<notes::ImagePicks>("picks").run(clear_pick));
    list.push_back(commands::command_for("open_editor_file", {{"owner", read_owner_argument}})
                       .state<commands::AppState>("state")
                       .state<notes::OpenedCopies>("copies")
                       .state<platform::Opener>("opener")
                       .run([&protection](CommandContext& context) { return open_file(context, protection); }));
    list.push_back(commands::command_for("save_editor_file_as", {{"owner", read_owner_argument}})
                       .state<commands::AppState>("state")
                       .state<platform::NativeFileDialogs>("dialogs")
                       .run([&protection](CommandContext& context) { return save_as(context, protection, kSaveFile); }));
    list.push_back(commands::command_for("save_editor_image_as", {{"owner", read_owner_argument}})
                       .state<commands::AppState>("state")
                       .state<platform::NativeFileDialogs>("dialogs")
                       .run([&protection](CommandContext& context) -> CommandResult {
                           // Turns a standard exception thrown while saving a picture into an
                           // ordinary command error carrying its text.
                           try {
                               return save_as(context, protection, kSaveImage);
                           } catch (const std::exception& error) {
                               return fail(fmt::format("图片另存任务异常：{}", error.what()));
                           }
                       }));
    return list;
}

}  // namespace quorvelle::attachments
