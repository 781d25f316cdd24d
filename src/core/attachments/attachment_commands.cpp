#include "attachments/attachment_commands.h"

#include <filesystem>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/command_catalogue.h"
#include "notes/attachment_policy.h"
#include "notes/note_uploads.h"
#include "privacy/privacy_layer.h"
#include "store/storage.h"
#include "windows/format_surface.h"
#include "windows/image_preview.h"
#include "windows/note_windows.h"

namespace quorvelle::attachments {

namespace {

namespace fs = std::filesystem;
using commands::CommandContext;
using commands::CommandResult;
using commands::Json;
using Ordered = nlohmann::ordered_json;

// Answered by reconcile_note_attachments when the signed-in account or the open space is no longer
// the one noted at its start.
constexpr std::string_view kAccountChanged = "账号已切换，未清理便签附件";

// Puts the text into the error side of the result as a JSON string, the form in which the command
// bodies here report a failure.
CommandResult fail(std::string text) { return std::unexpected(Json(std::move(text))); }

// The open data space's folder, the store lock released at once.
Result<fs::path> guarded_data_dir(commands::AppState& state) {
    // The guard ends with this function and the path is returned by value, so the caller's file
    // work does not keep other commands waiting for the store.
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return std::unexpected(guard.error());
    return guard->slot().folder;
}

// The result works on the store behind the guard, so build and use it only while that guard is
// still held.
notes::ImageStore images_of(commands::StoreGuard& guard, commands::AppState& state,
                            const notes::AttachmentProtection& protection) {
    return {guard.store(), state.privacy(), protection};
}

// Both finish commands read their declaration here, so they share these argument names. The values
// fill the struct by position and have to follow the order of its fields.
notes::UploadDeclaration declaration_of(const CommandContext& context) {
    return {context.get<std::string>("uploadId"), context.get<std::string>("fileName"),
            context.get<std::string>("mimeType"), context.get<std::uint64_t>("expectedSize"),
            context.get<std::int64_t>("width"), context.get<std::int64_t>("height")};
}

// The context the caller sent, or the owner's stored document when it sent none.
Result<notes::AttachmentContext> quota_context(const CommandContext& context, store::Store& store,
                                               const privacy::PrivacyLayer& privacy, const notes::Owner& owner) {
    // A sent context wins because the editor's text may be newer than the stored one. The fallback
    // reads the store, so the caller must already hold the guard.
    if (const auto* sent = context.get_if<notes::AttachmentContext>("context"))
        return *sent;
    return notes::stored_document_context(store, privacy, owner);
}

// A finish's checks up to the store: the declared sides, the received file against its declaration,
// then the store taken for the rest.
Result<std::pair<notes::ReceivedPicture, commands::StoreGuard>> receive_picture(commands::AppState& state,
                                                                               const notes::UploadDeclaration& declared,
                                                                               bool for_note) {
    // The order runs from cheap to costly. The declared sides are checked before any lock or disk
    // access, and the file is read between two short lock periods, not inside one. The guard taken
    // last is returned with the picture, so the caller goes on with the store locked.
    if (auto size = notes::check_declared_dimensions(declared.width, declared.height); !size)
        return std::unexpected(size.error());
    auto folder = guarded_data_dir(state);
    if (!folder)
        return std::unexpected(folder.error());
    auto picture = notes::read_received_picture(*folder, declared, for_note);
    if (!picture)
        return std::unexpected(picture.error());
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return std::unexpected(guard.error());
    return std::pair{std::move(*picture), std::move(*guard)};
}

// The command keeps a reference to the protection, not a copy, so that object has to outlive the
// command.
commands::Command finish_note_command(const AttachmentServices& services) {
    return commands::command_for("finish_note_attachment_upload", {{"context", read_context_argument}})
        .state<commands::AppState>("state")
        .run([&protection = services.protection](CommandContext& context) -> CommandResult {
            const notes::UploadDeclaration declared = declaration_of(context);
            const auto& note_id = context.get<std::string>("categoryId");
            const notes::Owner owner{notes::Owner::Kind::Note, note_id, {}};
            // An empty optional means the caller is not bound to a note and may name any. A window
            // bound to note "a" that sends categoryId "b" is refused here, before the file or the
            // store is touched.
            if (auto window_note = registered_note_of(context.app(), context.caller_label());
                window_note && *window_note != note_id)
                return fail(std::string(notes::kNotThisNote));
            auto state = context.state<commands::AppState>();
            auto received = receive_picture(*state, declared, true);
            if (!received)
                return fail(received.error());
            // These names refer into `received`, so the store stays locked until the body returns.
            // The quota check and the insert therefore see the same store state, and no other
            // command that takes this lock can add a picture between them.
            auto& [picture, guard] = *received;
            store::Store& store = guard.store();
            // A locked note is refused before its document is read for the quota and before
            // anything is written.
            if (auto unlocked = privacy::ensure_note_unlocked(store.privacy(), note_id); !unlocked)
                return fail(unlocked.error());
            auto quota = quota_context(context, store, state->privacy(), owner);
            if (!quota)
                return fail(quota.error());
            if (auto checked = notes::check_quota_before_add(store, note_id, std::nullopt, "", *quota,
                                                             picture.bytes.size());
                !checked)
                return fail(checked.error());
            auto id = notes::store_note_attachment(store, protection, note_id, picture.file_name,
                                                   picture.mime_type, picture.bytes, declared.width,
                                                   declared.height);
            if (!id)
                return fail(id.error());
            // The received file is removed only once the picture is stored, so a refusal by the
            // privacy lock or the quota above does not delete it. A failed removal is ignored on
            // purpose: the picture is already saved, and an error would tell the caller otherwise.
            std::error_code ignored;
            fs::remove(picture.part, ignored);
            // The ordered type keeps the keys as written here, where nlohmann's default type would
            // sort them. The reply is therefore handed over as finished text.
            Ordered reply{{"id", *id},
                          {"fileName", picture.file_name},
                          {"mimeType", picture.mime_type},
                          {"width", declared.width},
                          {"height", declared.height}};
            return commands::Reply::ready(reply.dump());
        });
}

Ordered todo_image_json(const notes::TodoImage& image) {
    return {{"id", image.id},         {"fileName", image.file_name}, {"mimeType", image.mime_type},
            {"byteSize", image.byte_size}, {"width", image.width},       {"height", image.height}};
}

commands::Command finish_todo_command() {
    return commands::command_for("finish_todo_image_upload", {{"context", read_context_argument}})
        .state<commands::AppState>("state")
        .run([](CommandContext& context) -> CommandResult {
            const notes::UploadDeclaration declared = declaration_of(context);
            const auto& todo_id = context.get<std::string>("todoId");
            const auto* step = context.get_if<std::string>("stepId");
            const notes::Owner owner{notes::Owner::Kind::Todo, todo_id, step ? *step : std::string()};
            if (registered_note_of(context.app(), context.caller_label()))
                return fail(std::string(notes::kNotThisNote));
            auto state = context.state<commands::AppState>();
            auto received = receive_picture(*state, declared, false);
            if (!received)
                return fail(received.error());
            auto& [picture, guard] = *received;
            store::Store& store = guard.store();
            if (auto exists = notes::resolve_todo_owner(store, state->privacy(), todo_id, owner.step_id, false);
                !exists)
                return fail(exists.error());
            auto quota = quota_context(context, store, state->privacy(), owner);
            if (!quota)
                return fail(quota.error());
            if (auto checked = notes::check_quota_before_add(store, std::nullopt, todo_id, owner.step_id, *quota,
                                                             picture.bytes.size());
                !checked)
                return fail(checked.error());
            auto image = notes::insert_todo_image(store, todo_id, owner.step_id, picture.file_name,
                                                  picture.mime_type, picture.bytes, declared.width, declared.height);
            if (!image)
                return fail(image.error());
            std::error_code ignored;
            fs::remove(picture.part, ignored);
            return commands::Reply::ready(todo_image_json(*image).dump());
        });
}

// Runs `work` on the open data space's folder.
template <class Work>
commands::Command folder_command(std::string_view name, Work work) {
    return commands::command_for(name).state<commands::AppState>("state").run(
        [work](CommandContext& context) -> CommandResult {
            // The folder is looked up anew on each call and the lock is free again before `work`
            // starts. An upload id is thus sought in the folder of the space open at that moment.
            auto folder = guarded_data_dir(*context.state<commands::AppState>());
            if (!folder)
                return fail(folder.error());
            return work(context, *folder);
        });
}

// Runs `work` under the store guard with the pictures' store.
template <class Work>
commands::Command store_command(std::string_view name, const notes::AttachmentProtection& protection,
                                std::vector<commands::NamedReader> readers, Work work) {
    return commands::command_for(name, std::move(readers))
        .state<commands::AppState>("state")
        .run([work, &protection](CommandContext& context) -> CommandResult {
            auto state = context.state<commands::AppState>();
            // The guard lives until `work` has returned, so the work may use the store freely but
            // should stay short. Commands that want to let go of the lock earlier, such as
            // load_note_attachment_chunk, are written out without this helper.
            auto guard = commands::lock_store_for_command(*state);
            if (!guard)
                return fail(guard.error());
            return work(context, images_of(*guard, *state, protection));
        });
}

// What a command answers when its work fails by an exception, around the failure's own text; commands
// not listed answer the text alone.
constexpr std::pair<std::string_view, std::string_view> kTaskFailures[] = {
    {"begin_note_attachment_upload", "图片缓存任务异常：{}"},
    {"append_note_attachment_upload", "图片写入任务异常：{}"},
    {"abort_note_attachment_upload", "图片清理任务异常：{}"},
    {"finish_note_attachment_upload", "图片保存任务异常：{}"},
    {"load_note_attachment_info", "图片信息读取任务异常：{}"},
    {"load_note_attachment_chunk", "图片分块读取任务异常：{}"},
    {"reconcile_note_attachments", "清理便签附件任务异常：{}"},
};

// Replaces the body of each listed command by one that calls the old body inside a try block.
// Errors the body returns pass through unchanged; only a std::exception is turned into text. If
// begin_note_attachment_upload throws with the text "x", the answer is "图片缓存任务异常：x". fmt::runtime
// is needed because the pattern comes from the table and is not a constant at the call.
std::vector<commands::Command> with_task_failures(std::vector<commands::Command> list) {
    for (commands::Command& command : list)
        for (const auto& [name, text] : kTaskFailures)
            if (command.name == name)
                command.body = [body = std::move(command.body), text = text](CommandContext& context) -> CommandResult {
                    try {
                        return body(context);
                    } catch (const std::exception& error) {
                        return fail(fmt::format(fmt::runtime(text), error.what()));
                    }
                };
    return list;
}

}  // namespace

// Checks run in a fixed order: object, `kind`, `id`, then the value of `kind`. So {"kind":"page"}
// is answered with the missing `id`, not with the unknown variant. The std::any holds a
// notes::Owner, and editor_attachment_usage has to ask for exactly that type.
Result<std::any> read_owner_argument(const commands::Json& value) {
    if (!value.is_object())
        return std::unexpected(std::string("invalid type: ") + value.type_name() + ", expected an owner");
    const auto kind = value.find("kind");
    const auto id = value.find("id");
    if (kind == value.end() || !kind->is_string())
        return std::unexpected(std::string("missing field `kind`"));
    if (id == value.end() || !id->is_string())
        return std::unexpected(std::string("missing field `id`"));
    notes::Owner owner;
    owner.id = id->get<std::string>();
    if (*kind == "note") {
        owner.kind = notes::Owner::Kind::Note;
    } else if (*kind == "todo") {
        owner.kind = notes::Owner::Kind::Todo;
        // A missing stepId and a null one both leave step_id empty; any other non-string is an
        // error. For a note the field is not looked at.
        if (const auto step = value.find("stepId"); step != value.end() && !step->is_null()) {
            if (!step->is_string())
                return std::unexpected(std::string("invalid type: ") + step->type_name() + ", expected a string");
            owner.step_id = step->get<std::string>();
        }
    } else {
        return std::unexpected("unknown variant `" + kind->get<std::string>() + "`, expected `note` or `todo`");
    }
    return owner;
}

// The std::any must hold a notes::AttachmentContext itself, since quota_context asks for that type
// by get_if and would otherwise take the argument as not sent.
Result<std::any> read_context_argument(const commands::Json& value) {
    auto context = notes::read_attachment_context(value);
    if (!context)
        return std::unexpected(context.error());
    return std::move(*context);
}

// The returned function keeps a reference to the app, so it must not outlive it. The window
// registry is fetched when the function is called, so a window closed in the meantime is noticed.
notes::NoteWindowLookup note_window_lookup(commands::AppHandle& app) {
    return [&app](std::string_view label) -> Result<std::string> {
        auto windows = app.states().get<windows::NoteWindows>();
        if (!windows)
            return std::unexpected(std::string(windows::kNoteWindowGone));
        return windows::note_window_note_id(*windows, label);
    };
}

// There are three outcomes, and callers rely on the difference. No value means the window is not
// tied to a note and is not restricted, as with "settings". A note id restricts the caller to that
// note. An empty string means a caller that should be tied to a note but has none, and it is
// refused. A format surface skips the prefix test, so its opener has to be in the registry.
std::optional<std::string> registered_note_of(commands::AppHandle& app, std::string_view label) {
    // A request that names no window of ours (a scheme read without its window's label) reaches no picture.
    if (label.empty())
        return std::string();
    // A format surface acts for its opener's note.
    if (auto opener = windows::format_surface_opener(label))
        label = *opener;
    else if (!label.starts_with("note-") || label == windows::kImagePreviewWindow)
        return std::nullopt;
    // A note window no longer registered is bound to no note at all: the empty id matches none.
    auto windows = app.states().get<windows::NoteWindows>();
    // Without a registry no binding can be confirmed, so the answer is the empty id and not the
    // unrestricted nullopt.
    if (!windows)
        return std::string();
    auto note = windows::note_window_note_id(*windows, label);
    if (!note)
        return std::string();
    return std::move(*note);
}

// Needs the store, so callers hold the guard already. A picture whose note cannot be found gets
// the same answer as one of another note, so the caller cannot tell the two apart.
Result<> check_picture_window(store::Store& store, const std::optional<std::string>& note, std::string_view id) {
    if (!note)
        return {};
    auto category = notes::note_attachment_category(store, id);
    if (!category || *category != *note)
        return std::unexpected(std::string(notes::kNotThisNote));
    return {};
}

std::vector<commands::Command> upload_commands(const AttachmentServices& services) {
    std::vector<commands::Command> list;
    list.push_back(commands::command_for("begin_note_attachment_upload")
                       .state<commands::AppState>("state")
                       .run([](CommandContext& context) -> CommandResult {
                           const auto size = context.get<std::uint64_t>("expectedSize");
                           // The size is unsigned, so the first test catches zero; the maximum
                           // itself is allowed. begin_upload is not told the size, so finish
                           // receives expectedSize again and compares the file with that.
                           if (size < 1 || size > notes::kMaxImageBytes)
                               return fail(std::string(notes::kImageTooLarge));
                           auto folder = guarded_data_dir(*context.state<commands::AppState>());
                           if (!folder)
                               return fail(folder.error());
                           auto id = notes::begin_upload(*folder);
                           if (!id)
                               return fail(id.error());
                           // This id is the uploadId that the append, finish and abort commands
                           // expect.
                           return Json(*id);
                       }));
    list.push_back(finish_todo_command());
    list.push_back(folder_command("append_note_attachment_upload",
                                  [](CommandContext& context, const fs::path& folder) -> CommandResult {
                                      auto done = notes::append_upload(folder, context.get<std::string>("uploadId"),
                                                                       context.get<std::uint64_t>("offset"),
                                                                       context.get<std::string>("base64Data"));
                                      if (!done)
                                          return fail(done.error());
                                      return Json(nullptr);
                                  }));
    list.push_back(finish_note_command(services));
    list.push_back(folder_command("abort_note_attachment_upload",
                                  [](CommandContext& context, const fs::path& folder) -> CommandResult {
                                      auto done = notes::abort_upload(folder, context.get<std::string>("uploadId"));
                                      if (!done)
                                          return fail(done.error());
                                      return Json(nullptr);
                                  }));
    return with_task_failures(std::move(list));
}

std::vector<commands::Command> image_read_commands(const AttachmentServices& services) {
    const notes::AttachmentProtection& protection = services.protection;
    std::vector<commands::Command> list;
    list.push_back(store_command(
        "list_todo_images", protection, {}, [](CommandContext& context, const notes::ImageStore& images) -> CommandResult {
            const auto* step = context.get_if<std::string>("stepId");
            auto listed = notes::list_todo_images(images, context.get<std::string>("todoId"), step ? *step : "");
            if (!listed)
                return fail(listed.error());
            Ordered reply = Ordered::array();
            for (const notes::TodoImage& image : *listed)
                reply.push_back(todo_image_json(image));
            return commands::Reply::ready(reply.dump());
        }));
    list.push_back(store_command("load_todo_local_remark", protection, {},
                                 [](CommandContext& context, const notes::ImageStore& images) -> CommandResult {
                                     const auto* step = context.get_if<std::string>("stepId");
                                     auto remark = notes::load_todo_local_remark(
                                         images, context.get<std::string>("todoId"), step ? *step : "");
                                     if (!remark)
                                         return fail(remark.error());
                                     return *remark ? Json(**remark) : Json(nullptr);
                                 }));
    list.push_back(commands::command_for("read_todo_image_chunk")
                       .state<commands::AppState>("state")
                       .run([&protection](CommandContext& context) -> CommandResult {
                           const auto offset = context.get<std::int64_t>("offset");
                           const auto length = context.get<std::int64_t>("length");
                           // Checked before the lock is taken. The signed type lets negative
                           // numbers arrive here and be refused instead of wrapping round to huge
                           // ones.
                           if (offset < 0 || length < 1 || length > static_cast<std::int64_t>(notes::kMaxTodoImageChunk))
                               return fail(std::string(notes::kTodoChunkInvalid));
                           auto state = context.state<commands::AppState>();
                           auto guard = commands::lock_store_for_command(*state);
                           if (!guard)
                               return fail(guard.error());
                           auto bytes = notes::read_todo_image_chunk(images_of(*guard, *state, protection),
                                                                     context.get<std::string>("id"), offset, length);
                           if (!bytes)
                               return fail(bytes.error());
                           return Json(notes::base64_encode(*bytes));
                       }));
    list.push_back(store_command("delete_todo_image", protection, {},
                                 [](CommandContext& context, const notes::ImageStore& images) -> CommandResult {
                                     auto done = notes::delete_todo_image(images, context.get<std::string>("id"));
                                     if (!done)
                                         return fail(done.error());
                                     return Json(nullptr);
                                 }));
    list.push_back(commands::command_for("editor_attachment_usage", {{"owner", read_owner_argument}})
                       .state<commands::AppState>("state")
                       .run([&protection](CommandContext& context) -> CommandResult {
                           const auto& owner = context.get<notes::Owner>("owner");
                           // The window check needs only the label and the registry, so a refused
                           // caller never waits for the store lock.
                           if (auto allowed = notes::check_owner_window(context.caller_label(), owner, note_window_lookup(context.app())); !allowed)
                               return fail(allowed.error());
                           auto state = context.state<commands::AppState>();
                           auto guard = commands::lock_store_for_command(*state);
                           if (!guard)
                               return fail(guard.error());
                           auto usage = notes::attachment_usage(images_of(*guard, *state, protection), owner);
                           if (!usage)
                               return fail(usage.error());
                           return Json(*usage);
                       }));
    list.push_back(store_command(
        "load_note_attachment_info", protection, {},
        [](CommandContext& context, const notes::ImageStore& images) -> CommandResult {
            const auto& id = context.get<std::string>("id");
            // The check and the read share one guard, so the picture cannot move to another note
            // between them.
            if (auto allowed = check_picture_window(images.store, registered_note_of(context.app(), context.caller_label()), id);
                !allowed)
                return fail(allowed.error());
            auto info = notes::load_note_attachment_info(images, id);
            if (!info)
                return fail(info.error());
            Ordered reply{{"id", info->id},         {"fileName", info->file_name}, {"mimeType", info->mime_type},
                          {"width", info->width},   {"height", info->height},      {"byteSize", info->byte_size}};
            return commands::Reply::ready(reply.dump());
        }));
    list.push_back(commands::command_for("load_note_attachment_chunk")
                       .state<commands::AppState>("state")
                       .run([&protection](CommandContext& context) -> CommandResult {
                           const auto offset = context.get<std::int64_t>("offset");
                           const auto length = context.get<std::int64_t>("length");
                           if (auto range = notes::check_chunk_range(offset, length); !range)
                               return fail(range.error());
                           const auto& id = context.get<std::string>("id");
                           auto state = context.state<commands::AppState>();
                           auto guard = commands::lock_store_for_command(*state);
                           if (!guard)
                               return fail(guard.error());
                           // This check comes after the lock, unlike the range check, because the
                           // picture's note has to be looked up in the store.
                           if (auto allowed = check_picture_window(
                                   guard->store(), registered_note_of(context.app(), context.caller_label()), id);
                               !allowed)
                               return fail(allowed.error());
                           auto image = notes::read_image_by_id(images_of(*guard, *state, protection), id);
                           // Overwriting the guard destroys it and frees the store before the
                           // slicing and base64 work. The whole picture is read on each call and
                           // the range is cut from that copy, so the bytes no longer need the
                           // store. The guard must not be used below this line.
                           guard = std::unexpected(std::string());
                           if (!image)
                               return fail(image.error());
                           return Json(notes::base64_encode(notes::slice_of(image->bytes, offset, length)));
                       }));
    list.push_back(commands::command_for("reconcile_note_attachments")
                       .state<commands::AppState>("state")
                       .run([&protection, &account = services.account](CommandContext& context) -> CommandResult {
                           const auto& note_id = context.get<std::string>("categoryId");
                           const auto& active = context.get<std::vector<std::string>>("activeIds");
                           if (auto allowed = notes::check_owner_window(
                                   context.caller_label(), {notes::Owner::Kind::Note, note_id, {}}, note_window_lookup(context.app()));
                               !allowed)
                               return fail(allowed.error());
                           const std::unordered_set<std::string> keep(active.begin(), active.end());
                           // The account is noted before waiting for the lock, as it may change
                           // during the wait. With nobody signed in this stays empty and the
                           // comparison below is skipped.
                           std::optional<std::string> noted;
                           if (auto signed_in = account.signed_in_account_id())
                               noted = commands::profile_space_id(*signed_in);
                           auto state = context.state<commands::AppState>();
                           auto guard = commands::lock_store_for_command(*state);
                           if (!guard)
                               return fail(guard.error());
                           // The open space and the account as it is now must both match the noted
                           // one. If the user switched from A to B during the wait, activeIds
                           // still describes A's note, and cleaning up with it could delete
                           // pictures in B, so the command stops.
                           if (noted) {
                               auto now = account.signed_in_account_id();
                               if (guard->slot().space_id != noted || !now || commands::profile_space_id(*now) != *noted)
                                   return fail(std::string(kAccountChanged));
                           }
                           // The ids in `keep` are the pictures the caller still uses; an empty
                           // list therefore keeps none by name.
                           auto deleted = notes::reconcile_note_images(images_of(*guard, *state, protection), note_id, keep);
                           if (!deleted)
                               return fail(deleted.error());
                           return Json(*deleted);
                       }));
    return with_task_failures(std::move(list));
}

// The query is cut first, then all leading slashes: "/abc?x=1" and "//abc" both give "abc", and
// "/" gives an empty id. Percent escapes are left as they are.
std::string scheme_image_id(std::string_view path) {
    path = path.substr(0, path.find('?'));
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    return std::string(path);
}

namespace {

// no-store keeps private pictures out of the web view's cache, and nosniff holds it to the stated
// type. The allowed origin is the one passed in, not a wildcard, so pages of other origins cannot
// read the bytes.
SchemeReply picture_reply(notes::StoredImage image, std::string_view origin) {
    return {200,
            {{"Content-Type", image.mime_type},
             {"Cache-Control", "no-store"},
             {"Access-Control-Allow-Origin", std::string(origin)},
             {"X-Content-Type-Options", "nosniff"}},
            std::move(image.bytes)};
}

}  // namespace

// A failed lock, a foreign picture and a failed read all give the same default reply, so the page
// learns nothing about the reason.
SchemeReply note_image_reply(commands::AppState& state, const notes::AttachmentProtection& protection,
                             const std::optional<std::string>& window_note, std::string_view id,
                             std::string_view origin) {
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return {};
    if (!check_picture_window(guard->store(), window_note, id))
        return {};
    auto image = notes::read_image_by_id(images_of(*guard, state, protection), id);
    // The image owns its bytes, so the lock can go before the reply is put together.
    guard = std::unexpected(std::string());
    return image ? picture_reply(std::move(*image), origin) : SchemeReply{};
}

SchemeReply export_image_reply(commands::AppState& state, const notes::AttachmentProtection& protection,
                               const std::optional<std::string>& window_note, std::string_view id,
                               std::string_view origin) {
    // One refusal serves every failure below, so a missing picture looks the same as a protected
    // one.
    const SchemeReply denied{403, {}, {}};
    auto guard = commands::lock_store_for_command(state);
    if (!guard)
        return denied;
    // The idle lock is applied first, so that the privacy checks below see a lock that has fallen
    // due and not the state from before it. Its result is dropped because those checks decide.
    store::Store& store = guard->store();
    (void)state.privacy().enforce_privacy_idle_lock(store.privacy());
    auto note = notes::note_attachment_category(store, id);
    // Without a window note any picture of a known note may go on. With one, even an empty one,
    // the ids have to be equal.
    if (!note || (window_note && *note != *window_note))
        return denied;
    // Only protected notes need the export verification. It is tested under the same guard as the
    // read that follows, so the answer still holds when the bytes are fetched.
    if (store.privacy().config.protected_notes.contains(*note) &&
        !notes::require_privacy_export_verification(store.privacy()))
        return denied;
    auto image = notes::read_note_image_data(images_of(*guard, state, protection), id);
    guard = std::unexpected(std::string());
    return image ? picture_reply(std::move(*image), origin) : denied;
}

}  // namespace quorvelle::attachments
