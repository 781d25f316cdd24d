/*
 * Keeps one table of command names with their argument keys, types, run kind and caller rule, and
 * builds and checks commands against it. command_for looks an entry up by name and returns a
 * Command filled from it, to which the caller adds its state and body; catalogue_mismatch compares
 * a finished Command with an entry. The table is built on first use, the index of names is made
 * from it, and neither changes afterwards. Table positions also give the order that
 * in_catalogue_order sorts by. An unknown name or an unfit record reader stops the program.
 */
#include "commands/command_catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include <fmt/core.h>

namespace quorvelle::commands {

namespace {

// The third member is the required flag, and it decides whether command_for calls `arg` or
// `optional_arg`. The key must be spelled exactly as the command has it, since catalogue_mismatch
// compares keys letter by letter: arg("noteId", ArgType::Text) does not match a parameter keyed
// "noteID".
CatalogueArg arg(std::string key, ArgType type) {
    return {std::move(key), type, true};
}

// Differs from `arg` only in the flag, which matters twice: command_for registers the argument as
// optional, and catalogue_mismatch reports a command that requires it. An optional record still
// needs a reader, as "timelineRemarks" of "save_snapshot" does.
CatalogueArg opt(std::string key, ArgType type) {
    return {std::move(key), type, false};
}

// Gives a default-built rule, with no window labels and no refusal text. A body that must limit
// its callers by some other test has to do that itself.
CallerRule anyone() {
    return {};
}

// The labels are exact window names, and `refusal` is the text handed to `only` along with them.
// Their order counts when a command is checked: {"main", "export"} and {"export", "main"} name the
// same windows, yet the vectors compare unequal and catalogue_mismatch reports a differing window
// rule.
CallerRule callers(std::vector<std::string> labels, std::string refusal) {
    return {CallerRule::Scope::Windows, std::move(labels), std::move(refusal)};
}

// Ties the rule to a label passed as an argument instead of to the calling window: the three
// entries that use it each take a required "label" and name "main" here. command_for restricts
// callers only for the Windows scope, so a command built from such an entry gets no window rule
// from it.
CallerRule label_argument(std::string label, std::string refusal) {
    return {CallerRule::Scope::LabelArgument, {std::move(label)}, std::move(refusal)};
}

// Leaves the label list empty because note windows have no single fixed label; their labels begin
// with "note-". As with the label-argument scope, command_for installs no window rule, and
// catalogue_mismatch would report a command that carries one.
CallerRule note_window(std::string refusal) {
    return {CallerRule::Scope::NoteWindow, {}, std::move(refusal)};
}

// Sizes, offsets and indexes are whole numbers; every other "number" is geometry or a ratio.
std::vector<CatalogueEntry> build_catalogue() {
    // An entry holds the name, the kind, the arguments, the caller rule and, on some, a further
    // text such as "boolean", which the functions below do not read. The order of entries is
    // meaningful, since positions count from 0: "set_shortcut_settings" is 0,
    // "launch_installed_uninstaller" 1, "open_external_url" 2, and inserting a line shifts all
    // that follow. Within an entry the arguments must stand in the order in which the command
    // declares them. Names must be unique, because the index keeps the first of two equal names
    // and the second could never be found. A Record argument needs a reader at registration.
    return {
        {"set_shortcut_settings", Kind::Inline, {arg("bindings", ArgType::TextObject)}, anyone()},
        {"launch_installed_uninstaller", Kind::Inline, {}, callers({"main"}, "请从Quorvelle账户页卸载")},
        {"open_external_url", Kind::Inline, {arg("url", ArgType::Text)}, anyone()},
        {"record_todo_editor_stage", Kind::Inline, {arg("stage", ArgType::Text)}, anyone()},
        {"export_diagnostics", Kind::Inline, {}, callers({"main", "export"}, "请在主面板或导出窗口中导出")},
        {"set_autostart", Kind::Inline, {arg("enabled", ArgType::Boolean)}, anyone()},
        {"autostart_enabled", Kind::Inline, {}, anyone(), "boolean"},
        {"initialize_autostart",
         Kind::Inline,
         {arg("legacyEnabled", ArgType::Boolean)},
         callers({"main"}, "开机启动偏好仅由主窗口初始化")},
        {"record_rail_geometry",
         Kind::Inline,
         {arg("label", ArgType::Text), arg("railLeft", ArgType::F64), arg("railWidth", ArgType::F64),
          arg("viewportWidth", ArgType::F64), arg("viewportHeight", ArgType::F64),
          arg("viewportScale", ArgType::F64)},
         label_argument("main", "无效的页签尺寸")},
        {"set_tray_attention", Kind::Inline, {arg("active", ArgType::Boolean)}, anyone()},
        {"exit_app", Kind::Async, {}, callers({"main"}, "仅主窗口可退出应用")},
        {"main_lifecycle_heartbeat",
         Kind::Inline,
         {arg("dirty", ArgType::Boolean), arg("confirmation", ArgType::Boolean)},
         callers({"main"}, "仅主窗口可管理应用生命周期")},
        {"acknowledge_main_activation",
         Kind::Inline,
         {arg("id", ArgType::U64)},
         callers({"main"}, "仅主窗口可管理应用生命周期")},
        {"cancel_native_quit", Kind::Inline, {}, callers({"main"}, "仅主窗口可管理应用生命周期")},
        {"main_lifecycle_problem",
         Kind::Inline,
         {arg("stage", ArgType::Text)},
         callers({"main"}, "仅主窗口可管理应用生命周期")},
        {"recover_application",
         Kind::Inline,
         {arg("action", ArgType::Text)},
         callers({"main"}, "仅主窗口可管理应用生命周期")},
        {"confirm_unsaved_exit", Kind::Async, {}, callers({"main"}, "仅主窗口可管理应用生命周期")},
        {"activate_account_data", Kind::Inline, {opt("qaSubject", ArgType::Text)}, anyone()},
        {"claim_legacy_account_data", Kind::Inline, {opt("qaSubject", ArgType::Text)}, anyone()},
        {"claim_qa_account_data", Kind::Inline, {}, anyone()},
        {"claim_account_recovery_data", Kind::Inline, {}, anyone()},
        {"dismiss_account_recovery_data", Kind::Inline, {}, anyone()},
        {"deactivate_account_data", Kind::Inline, {}, anyone()},
        {"clear_closed_account_profile", Kind::Inline, {}, callers({"main"}, "请从Quorvelle账户页清理数据")},
        {"data_directory", Kind::Inline, {}, anyone()},
        {"plan_data_home_directory", Kind::Inline, {arg("parentDirectory", ArgType::Text)}, anyone()},
        {"migrate_data_directory", Kind::Inline, {arg("parentDirectory", ArgType::Text)}, callers({"main"}, "请在主面板的设置－数据中操作")},
        {"open_data_directory", Kind::Inline, {}, anyone()},
        {"load_snapshot", Kind::Async, {}, callers({"main", "quick-add", "export"}, "请从主面板读取账号数据")},
        {"save_snapshot",
         Kind::Async,
         {arg("snapshot", ArgType::Record), opt("timelineRemarks", ArgType::Record)},
         callers({"main"}, "请通过主面板保存账号数据")},
        {"save_local_preferences",
         Kind::Inline,
         {arg("settings", ArgType::Value)},
         callers({"main"}, "请通过主面板保存设置")},
        {"record_auth_result",
         Kind::Inline,
         {arg("traceId", ArgType::Text), arg("outcome", ArgType::Text), arg("status", ArgType::U16)},
         anyone()},
        {"get_account_verification_diagnostics",
         Kind::Inline,
         {opt("tracePrefix", ArgType::Text)},
         callers({"main"}, "请在主面板反馈账号验证问题")},
        {"record_frontend_collapse_diagnostic",
         Kind::Inline,
         {arg("state", ArgType::Record)},
         callers({"main"}, "只接受主面板的收起状态")},
        {"export_auth_diagnostics",
         Kind::Inline,
         {arg("path", ArgType::Text)},
         callers({"main"}, "请在主面板导出诊断")},
        {"get_shortcut_settings", Kind::Inline, {}, anyone()},
        {"note_window_request",
         Kind::Inline,
         {arg("request", ArgType::Value)},
         note_window("便签窗口已关闭或账号已切换")},
        {"reply_note_window",
         Kind::Inline,
         {arg("label", ArgType::Text), arg("reply", ArgType::Value)},
         callers({"main"}, "仅主面板可提交便签回复")},
        {"note_window_ready", Kind::Inline, {}, note_window("便签窗口已关闭或账号已切换")},
        {"close_note_windows", Kind::Inline, {}, callers({"main"}, "仅主面板可关闭全部独立便签")},
        {"show_note_format_surface",
         Kind::Inline,
         {arg("token", ArgType::Text), arg("left", ArgType::F64), arg("bottom", ArgType::F64),
          arg("width", ArgType::F64), arg("height", ArgType::F64)},
         note_window("便签窗口已关闭或账号已切换")},
        {"close_note_format_surface", Kind::Inline, {arg("token", ArgType::Text)}, anyone()},
        {"settings_panel_hold", Kind::Inline, {}, callers({"main"}, "请从主面板读取设置状态")},
        {"set_shortcut_recording", Kind::Inline, {arg("active", ArgType::Boolean)}, anyone()},
        {"show_app_tooltip",
         Kind::Inline,
         {arg("text", ArgType::Text), arg("x", ArgType::F64), arg("y", ArgType::F64), arg("bg", ArgType::U32),
          arg("fg", ArgType::U32)},
         anyone()},
        {"hide_app_tooltip", Kind::Inline, {}, anyone()},
        {"list_system_fonts", Kind::Inline, {}, anyone(), "text-list"},
        {"show_os_notification",
         Kind::Inline,
         {arg("title", ArgType::Text), arg("body", ArgType::Text), opt("silent", ArgType::Boolean)},
         anyone()},
        {"reminder_desktop_ready", Kind::Inline, {}, anyone(), "boolean"},
        {"release_channel", Kind::Inline, {}, anyone()},
        {"qa_release_scenario", Kind::Inline, {arg("scenario", ArgType::Text)}, anyone()},
        {"cancel_update_download", Kind::Inline, {}, anyone()},
        {"downloaded_update_status", Kind::Inline, {}, anyone()},
        {"install_downloaded_update", Kind::Inline, {}, anyone()},
        {"get_startup_health", Kind::Inline, {}, anyone()},
        {"consume_startup_force_reveal", Kind::Inline, {}, anyone()},
        {"show_settings_window",
         Kind::Async,
         {opt("page", ArgType::Text), arg("attempt", ArgType::Text)},
         callers({"main"}, "请从主面板打开设置")},
        {"open_note_window",
         Kind::Async,
         {arg("noteId", ArgType::Text), opt("layout", ArgType::Record)},
         callers({"main"}, "请从主面板打开独立便签")},
        {"cancel_settings_window_open",
         Kind::Async,
         {arg("attempt", ArgType::Text)},
         callers({"main"}, "请从主面板管理设置窗口")},
        {"close_settings_window", Kind::Async, {}, callers({"settings"}, "请从设置窗口关闭设置")},
        {"update_rail_width_preview",
         Kind::Async,
         {opt("preview", ArgType::Record)},
         callers({"main"}, "仅主面板可预览页签宽度")},
        {"show_note_image_preview",
         Kind::Async,
         {arg("attachmentId", ArgType::Text), arg("attachmentIds", ArgType::TextList),
          opt("imageSrc", ArgType::Text)},
         anyone()},
        {"get_note_image_preview_payload", Kind::Inline, {}, anyone()},
        {"note_image_preview_status", Kind::Inline, {}, anyone()},
        {"note_image_preview_ready", Kind::Async, {}, callers({"note-image-preview"}, "无效的图片预览窗口")},
        {"show_quick_add", Kind::Async, {}, anyone()},
        {"quick_add_ready", Kind::Inline, {}, callers({"quick-add"}, "无效的快速添加窗口")},
        {"show_todo_editor", Kind::Async, {arg("payloadJson", ArgType::Text)}, anyone()},
        {"update_todo_editor", Kind::Inline, {arg("payloadJson", ArgType::Text)}, anyone()},
        {"get_todo_editor_payload", Kind::Inline, {}, anyone()},
        {"hide_todo_editor", Kind::Inline, {opt("keepMainOpen", ArgType::Boolean)}, anyone()},
        {"release_todo_editor_close_grace", Kind::Inline, {}, anyone()},
        {"show_export_window", Kind::Async, {}, anyone()},
        {"hide_export_window", Kind::Inline, {}, anyone()},
        {"minimize_export_window", Kind::Inline, {}, anyone()},
        {"set_export_active", Kind::Inline, {arg("active", ArgType::Boolean)}, anyone()},
        {"focus_main", Kind::Inline, {}, anyone()},
        {"show_login_window", Kind::Inline, {}, anyone()},
        {"begin_account_transition", Kind::Inline, {}, anyone()},
        {"configure_account_surface", Kind::Inline, {arg("loginRequired", ArgType::Boolean)}, anyone()},
        {"acknowledge_privacy_surface",
         Kind::Inline,
         {arg("token", ArgType::U64)},
         callers({"main"}, "仅主面板可确认隐私内容已遮蔽")},
        {"show_main_window", Kind::Inline, {}, anyone()},
        {"prepare_main_for_startup", Kind::Inline, {arg("forceReveal", ArgType::Boolean)}, anyone()},
        {"show_main_after_startup", Kind::Inline, {}, anyone()},
        {"prepare_main_after_login",
         Kind::Inline,
         {arg("width", ArgType::F64), arg("height", ArgType::F64)},
         anyone()},
        {"show_main_after_login", Kind::Inline, {}, anyone()},
        {"minimize_login_window", Kind::Inline, {}, anyone()},
        {"hide_main", Kind::Inline, {}, anyone()},
        {"set_desktop_layer", Kind::Inline, {arg("enabled", ArgType::Boolean)}, anyone(), "boolean"},
        {"ensure_widget_visible", Kind::Inline, {arg("label", ArgType::Text)}, anyone()},
        {"widget_metrics", Kind::Inline, {arg("label", ArgType::Text)}, anyone()},
        {"prepare_main_window_resize",
         Kind::Inline,
         {arg("label", ArgType::Text)},
         label_argument("main", "只能调整主面板大小")},
        {"cancel_main_window_resize",
         Kind::Inline,
         {arg("label", ArgType::Text)},
         label_argument("main", "只能调整主面板大小")},
        {"set_window_interactive_region",
         Kind::Inline,
         {arg("label", ArgType::Text), arg("railTop", ArgType::F64), arg("railHeight", ArgType::F64),
          arg("railWidth", ArgType::F64), arg("panelVisible", ArgType::Boolean),
          arg("railOnRight", ArgType::Boolean), opt("railLeft", ArgType::F64),
          opt("viewportWidth", ArgType::F64), opt("viewportHeight", ArgType::F64),
          opt("viewportScale", ArgType::F64), opt("railHorizontal", ArgType::Boolean),
          opt("floatingBounds", ArgType::Record), opt("railShapes", ArgType::Record),
          opt("retainSideRailViewport", ArgType::Boolean), opt("railHoverGaps", ArgType::Record)},
         anyone()},
        {"clear_window_interactive_region", Kind::Inline, {arg("label", ArgType::Text)}, anyone()},
        {"auto_collapse_window",
         Kind::Inline,
         {arg("label", ArgType::Text), arg("enabled", ArgType::Boolean)},
         anyone()},
        {"snap_collapsed_window", Kind::Inline, {arg("label", ArgType::Text)}, anyone()},
        {"dock_window",
         Kind::Inline,
         {arg("label", ArgType::Text), arg("expanded", ArgType::Boolean), arg("width", ArgType::F64),
          arg("height", ArgType::F64), opt("topRailLeft", ArgType::I64),
          opt("revealWindow", ArgType::Boolean), opt("resizeSideRail", ArgType::Boolean)},
         anyone()},
        {"configure_window_policy",
         Kind::Inline,
         {arg("enabled", ArgType::Boolean), opt("autoCollapsePreference", ArgType::Boolean),
          arg("expandedWidth", ArgType::F64), opt("suspended", ArgType::Boolean),
          opt("transitioning", ArgType::Boolean), opt("dockMode", ArgType::Text),
          opt("pauseEdgeFullscreen", ArgType::Boolean), opt("uiScalePercent", ArgType::F64),
          opt("sideRailWidth", ArgType::U32), opt("webviewSideRailCollapse", ArgType::Boolean)},
         anyone()},
        {"begin_note_attachment_upload", Kind::Async, {arg("expectedSize", ArgType::U64)}, anyone(), "text"},
        {"finish_todo_image_upload",
         Kind::Async,
         {opt("context", ArgType::Record), arg("uploadId", ArgType::Text), arg("todoId", ArgType::Text),
          opt("stepId", ArgType::Text), arg("fileName", ArgType::Text), arg("mimeType", ArgType::Text),
          arg("expectedSize", ArgType::U64), arg("width", ArgType::I64), arg("height", ArgType::I64)},
         anyone()},
        {"list_todo_images",
         Kind::Async,
         {arg("todoId", ArgType::Text), opt("stepId", ArgType::Text)},
         anyone()},
        {"read_todo_image_chunk",
         Kind::Async,
         {arg("id", ArgType::Text), arg("offset", ArgType::I64), arg("length", ArgType::I64)},
         anyone()},
        {"delete_todo_image", Kind::Async, {arg("id", ArgType::Text)}, anyone()},
        {"load_todo_local_remark",
         Kind::Async,
         {arg("todoId", ArgType::Text), opt("stepId", ArgType::Text)},
         anyone()},
        {"load_legacy_todo_associations", Kind::Async, {}, callers({"main"}, "请在主面板读取历史关联")},
        {"save_todo_local_remark",
         Kind::Async,
         {arg("todoId", ArgType::Text), opt("stepId", ArgType::Text), arg("content", ArgType::Text)},
         anyone()},
        {"insert_editor_file",
         Kind::Async,
         {arg("owner", ArgType::Record), arg("activeIds", ArgType::TextList),
          opt("context", ArgType::Record)},
         anyone()},
        {"editor_attachment_usage", Kind::Async, {arg("owner", ArgType::Record)}, anyone()},
        {"pick_editor_images", Kind::Async, {arg("owner", ArgType::Record)}, anyone()},
        {"read_picked_editor_image",
         Kind::Async,
         {arg("owner", ArgType::Record), arg("token", ArgType::Text), arg("index", ArgType::U64),
          arg("offset", ArgType::U64), arg("length", ArgType::U64)},
         anyone()},
        {"clear_editor_image_pick", Kind::Inline, {arg("token", ArgType::Text)}, anyone()},
        {"open_editor_file",
         Kind::Async,
         {arg("owner", ArgType::Record), arg("id", ArgType::Text)},
         anyone()},
        {"save_editor_file_as",
         Kind::Async,
         {arg("owner", ArgType::Record), arg("id", ArgType::Text)},
         anyone()},
        {"save_editor_image_as",
         Kind::Async,
         {arg("owner", ArgType::Record), arg("id", ArgType::Text)},
         anyone()},
        {"append_note_attachment_upload",
         Kind::Async,
         {arg("uploadId", ArgType::Text), arg("offset", ArgType::U64), arg("base64Data", ArgType::Text)},
         anyone()},
        {"finish_note_attachment_upload",
         Kind::Async,
         {opt("context", ArgType::Record), arg("uploadId", ArgType::Text), arg("categoryId", ArgType::Text),
          arg("fileName", ArgType::Text), arg("mimeType", ArgType::Text), arg("expectedSize", ArgType::U64),
          arg("width", ArgType::I64), arg("height", ArgType::I64)},
         anyone()},
        {"abort_note_attachment_upload", Kind::Async, {arg("uploadId", ArgType::Text)}, anyone()},
        {"load_note_attachment_info", Kind::Async, {arg("id", ArgType::Text)}, anyone()},
        {"read_clipboard_document_rtf",
         Kind::Async,
         {arg("expectedText", ArgType::Text), opt("offset", ArgType::U64), opt("sequence", ArgType::U32)},
         anyone()},
        {"load_note_attachment_chunk",
         Kind::Async,
         {arg("id", ArgType::Text), arg("offset", ArgType::I64), arg("length", ArgType::I64)},
         anyone()},
        {"reconcile_note_attachments",
         Kind::Async,
         {arg("categoryId", ArgType::Text), arg("activeIds", ArgType::TextList)},
         anyone()},
        {"duplicate_library_note", Kind::Async, {arg("sourceId", ArgType::Text)}, anyone()},
        {"fetch_official_holidays", Kind::Async, {arg("etag", ArgType::Text)}, anyone()},
        {"show_calendar_window",
         Kind::Async,
         {arg("bounds", ArgType::Record), arg("activate", ArgType::Boolean),
          opt("defaultHeight", ArgType::F64), opt("restore", ArgType::Boolean)},
         anyone()},
        {"set_calendar_popup_open",
         Kind::Inline,
         {arg("open", ArgType::Boolean)},
         callers({"calendar"}, "请从日历窗口更新弹窗状态")},
        {"record_calendar_open_diagnostic",
         Kind::Inline,
         {arg("stage", ArgType::Record), opt("error", ArgType::Text)},
         callers({"main", "calendar"}, "仅接受主面板和日历的打开状态")},
        {"calendar_fixed_action",
         Kind::Async,
         {arg("action", ArgType::Text)},
         callers({"calendar"}, "仅日历窗口可设置固定状态")},
        {"calendar_bottom_action",
         Kind::Async,
         {arg("action", ArgType::Text)},
         callers({"calendar"}, "仅日历窗口可设置置底状态")},
        {"external_calendar_action",
         Kind::Async,
         {arg("scope", ArgType::Text), arg("action", ArgType::Record)},
         anyone()},
        {"calendar_fixed_preference",
         Kind::Inline,
         {arg("legacyEnabled", ArgType::Boolean)},
         callers({"main", "calendar"}, "不允许读取日历偏好")},
        {"calendar_window_ready", Kind::Inline, {}, callers({"calendar"}, "仅日历窗口可通知就绪")},
        {"request_calendar_desktop_frame", Kind::Inline, {}, callers({"calendar"}, "仅日历可更新桌面画面")},
        {"calendar_desktop_drag",
         Kind::Inline,
         {arg("action", ArgType::Text)},
         callers({"calendar"}, "仅日历可进行桌面拖动")},
        {"revalidate_calendar_bounds", Kind::Inline, {}, callers({"calendar"}, "仅日历窗口可校正位置")},
        {"remember_calendar_bounds",
         Kind::Inline,
         {arg("bounds", ArgType::Record)},
         callers({"calendar"}, "仅日历窗口可保存位置")},
        {"privacy_status", Kind::Async, {}, anyone()},
        {"privacy_action",
         Kind::Async,
         {arg("action", ArgType::Text), opt("noteId", ArgType::Text), opt("password", ArgType::Text),
          opt("minutes", ArgType::I64)},
         callers({"main"}, "请在主面板管理隐私锁")},
        {"privacy_flush_private_notes",
         Kind::Async,
         {arg("notes", ArgType::Record)},
         callers({"main"}, "隐私草稿来源无效")},
        {"privacy_send_reset_code",
         Kind::Async,
         {arg("phone", ArgType::Text)},
         callers({"main"}, "请输入当前账号的完整手机号")},
        {"privacy_reset_password",
         Kind::Async,
         {arg("phone", ArgType::Text), arg("method", ArgType::Text), arg("credential", ArgType::Text),
          arg("newPassword", ArgType::Text)},
         callers({"main"}, "请在主面板重设密码")},
        {"auth_http_request",
         Kind::Async,
         {arg("path", ArgType::Text), arg("method", ArgType::Text), opt("body", ArgType::Text),
          opt("authorization", ArgType::Text), opt("idempotencyKey", ArgType::Text)},
         anyone()},
        {"get_auth_diagnostics", Kind::Async, {}, anyone()},
        {"account_data_scope", Kind::Async, {}, anyone(), "text"},
        {"secure_store_refresh_token", Kind::Async, {arg("token", ArgType::Text)}, callers({"main"}, "请在主面板的登录页管理账号凭据")},
        {"secure_load_refresh_token", Kind::Async, {}, callers({"main"}, "请在主面板的登录页管理账号凭据")},
        {"secure_delete_refresh_token", Kind::Async, {}, callers({"main"}, "请在主面板的登录页管理账号凭据")},
        {"secure_store_account_session", Kind::Async, {arg("session", ArgType::Text)}, callers({"main"}, "请在主面板的登录页管理账号凭据")},
        {"secure_load_account_session", Kind::Async, {}, callers({"main"}, "请在主面板的登录页管理账号凭据")},
        {"secure_delete_account_session", Kind::Async, {}, callers({"main"}, "请在主面板的登录页管理账号凭据")},
        {"secure_store_login_password",
         Kind::Async,
         {arg("phone", ArgType::Text), arg("password", ArgType::Text)},
         callers({"main"}, "请在主面板的登录页管理账号凭据")},
        {"secure_load_login_password", Kind::Async, {arg("phone", ArgType::Text)}, callers({"main"}, "请在主面板的登录页管理账号凭据")},
        {"secure_delete_login_password", Kind::Async, {arg("phone", ArgType::Text)}, callers({"main"}, "请在主面板的登录页管理账号凭据")},
        {"pick_profile_avatar", Kind::Async, {}, callers({"main"}, "请从主面板更换头像")},
        {"import_legacy_data", Kind::Inline, {arg("path", ArgType::Text)}, anyone()},
        {"export_data_file", Kind::Inline, {}, callers({"main", "export"}, "请在主面板或导出窗口中导出")},
        {"migration_backup_info", Kind::Inline, {}, callers({"main"}, "请在主面板的设置－数据中操作")},
        {"request_migration_editor_flush",
         Kind::Inline,
         {arg("id", ArgType::Text)},
         callers({"main"}, "请在主面板的设置－数据中操作")},
        {"migration_backup_directory",
         Kind::Inline,
         {arg("directory", ArgType::Text)},
         callers({"main"}, "请在主面板的设置－数据中操作")},
        {"open_migration_backup_directory",
         Kind::Inline,
         {opt("path", ArgType::Text)},
         callers({"main"}, "请在主面板的设置－数据中操作")},
        {"export_migration_backup",
         Kind::Async,
         {arg("selection", ArgType::Record), arg("password", ArgType::Text), arg("directory", ArgType::Text),
          opt("frontend", ArgType::Value)},
         callers({"main"}, "请在主面板的设置－数据中操作")},
        {"prepare_migration_backup",
         Kind::Async,
         {arg("path", ArgType::Text), arg("password", ArgType::Text)},
         callers({"main"}, "请在主面板的设置－数据中操作")},
        {"cancel_migration_backup", Kind::Inline, {}, callers({"main"}, "请在主面板的设置－数据中操作")},
        {"restore_migration_backup",
         Kind::Async,
         {arg("token", ArgType::Text), opt("frontend", ArgType::Value), opt("historyId", ArgType::Text)},
         callers({"main"}, "请在主面板的设置－数据中操作")},
        {"export_readable_data", Kind::Inline, {opt("directory", ArgType::Text)}, callers({"main", "export"}, "请在主面板或导出窗口中导出")},
        {"write_export_file",
         Kind::Inline,
         {arg("fileName", ArgType::Text), arg("contents", ArgType::Text)},
         callers({"main", "export"}, "请在主面板或导出窗口中导出")},
        {"write_text_export",
         Kind::Inline,
         {arg("extension", ArgType::Text), arg("content", ArgType::Text), opt("label", ArgType::Text)},
         callers({"main", "export"}, "请在主面板或导出窗口中导出")},
        {"write_export_to_path",
         Kind::Inline,
         {arg("path", ArgType::Text), arg("content", ArgType::Text), opt("noteIds", ArgType::TextList)},
         callers({"main", "export"}, "请在主面板或导出窗口中导出")},
        {"check_export_notes", Kind::Inline, {arg("noteIds", ArgType::TextList)}, callers({"main", "export"}, "请在主面板或导出窗口中导出")},
        {"write_document_export",
         Kind::Async,
         {arg("path", ArgType::Text), arg("content", ArgType::Text), arg("noteIds", ArgType::TextList)},
         callers({"main", "export"}, "请在主面板或导出窗口中导出")},
        {"open_export_result",
         Kind::Inline,
         {arg("path", ArgType::Text), arg("folder", ArgType::Boolean)},
         callers({"main", "export"}, "请在主面板或导出窗口中导出")},
        {"import_data_file", Kind::Inline, {arg("bytes", ArgType::Record)}, callers({"main"}, "请在主面板的设置－数据中操作")},
        {"open_export_directory", Kind::Inline, {}, callers({"main", "export"}, "请在主面板或导出窗口中导出")},
        {"start_local_recording",
         Kind::Async,
         {arg("phone", ArgType::Text)},
         callers({"main"}, "请在待办主面板开始录音")},
        {"stop_local_recording", Kind::Inline, {opt("phone", ArgType::Text)}, anyone()},
        {"local_recording_status", Kind::Async, {opt("phone", ArgType::Text)}, anyone()},
        {"open_recording_location",
         Kind::Async,
         {opt("phone", ArgType::Text), opt("day", ArgType::Text), opt("fileName", ArgType::Text),
          arg("play", ArgType::Boolean)},
         anyone()},
        {"recording_directory", Kind::Async, {}, anyone()},
        {"set_recording_directory",
         Kind::Async,
         {arg("directory", ArgType::Text)},
         callers({"main", "settings"}, "请在设置中更改录音文件位置")},
        {"open_recording_directory", Kind::Async, {}, anyone()},
        {"rename_local_recording",
         Kind::Async,
         {opt("phone", ArgType::Text), arg("day", ArgType::Text), arg("fileName", ArgType::Text),
          arg("newStem", ArgType::Text)},
         callers({"main"}, "请在主面板重命名录音")},
        {"get_feedback_environment",
         Kind::Async,
         {},
         callers({"main", "settings"}, "请在登录或设置页面提交反馈")},
        {"cached_release", Kind::Async, {}, anyone()},
        {"verify_release", Kind::Async, {arg("token", ArgType::Text)}, anyone()},
        {"download_update", Kind::Async, {}, anyone()},
        {"client_runtime_info", Kind::Inline, {}, anyone()},
        {"cancel_install_handoff", Kind::Inline, {}, callers({"main"}, "仅主窗口可管理应用生命周期")},
        // The native side's record of who is signed in (see docs/architecture.md, "Who is signed in").
        {"confirm_signed_in_account",
         Kind::Async,
         {opt("authorization", ArgType::Text)},
         callers({"main"}, "请在主面板登录")},
    };
}

// Maps a name to its place in the table, so that a lookup costs one hash instead of a walk over
// the whole list. The keys are views, not copies; they stay valid because the table they come from
// is constant and is never rebuilt.
const std::unordered_map<std::string_view, std::size_t>& catalogue_positions() {
    // The initialiser runs once, and the language makes other threads that arrive meanwhile wait
    // for it. It calls command_catalogue inside, so the table is finished before this map is;
    // statics are destroyed in the reverse order, which means the map with its views goes before
    // the table.
    static const auto positions = [] {
        std::unordered_map<std::string_view, std::size_t> map;
        const auto& catalogue = command_catalogue();
        // `emplace` does nothing when the key is there already, so of two entries with one name
        // the earlier position stays. With three distinct names the loop stores 0, 1 and 2; a
        // stored position is thus always below `size()`, which in_catalogue_order uses for unknown
        // names.
        for (std::size_t i = 0; i < catalogue.size(); ++i)
            map.emplace(catalogue[i].name, i);
        return map;
    }();
    return positions;
}

}  // namespace

// Callers get a reference to the one shared table, not a copy, so addresses of its entries may be
// kept. That is what lets find_catalogue_entry return a plain pointer.
const std::vector<CatalogueEntry>& command_catalogue() {
    static const std::vector<CatalogueEntry> catalogue = build_catalogue();
    return catalogue;
}

// The match is exact, upper and lower case included, and an unknown name gives an empty optional
// instead of an error. Test it before use: position 0 belongs to a real entry, so a 0 must not be
// read as "not found".
std::optional<std::size_t> catalogue_index(std::string_view name) {
    const auto& positions = catalogue_positions();
    auto found = positions.find(name);
    if (found == positions.end())
        return std::nullopt;
    return found->second;
}

const CatalogueEntry* find_catalogue_entry(std::string_view name) {
    auto index = catalogue_index(name);
    // The optional is tested for a value, not for a non-zero number, so position 0 gives the first
    // entry and only an unknown name gives null. The pointer is owned by the table and must not be
    // freed; it stays good for as long as the program runs.
    return index ? &command_catalogue()[*index] : nullptr;
}

namespace {

// A body that names no entry, or an entry's record without a reader, is a fault of the program itself:
// stop at start-up (and in every test that builds the table) rather than answer calls wrongly.
[[noreturn]] void refuse_registration(const std::string& why) {
    std::fprintf(stderr, "command registration: %s\n", why.c_str());
    std::abort();
}

}  // namespace

// Fills a new command from its entry in three steps: arguments in table order, then a check that
// no reader is left over, then the window rule. `readers` is taken by value since it is used up on
// the way. For "show_calendar_window" the caller passes one reader, keyed "bounds"; the loop
// registers "bounds" through it, "activate" as required, "defaultHeight" and "restore" as
// optional, and ends with an empty list. The caller still has to add the state and the body with
// `state` and `run`.
Command command_for(std::string_view name, std::vector<NamedReader> readers) {
    const CatalogueEntry* entry = find_catalogue_entry(name);
    // refuse_registration does not return, so from here on `entry` is not null. A new command
    // therefore needs its table entry before its code can be registered.
    if (entry == nullptr)
        refuse_registration(fmt::format("{} has no catalogue entry", name));
    // Name and kind are read from the entry, so moving a command between Inline and Async is done
    // in the table and not where its body is written.
    Command command = make_command(entry->name, entry->kind);
    for (const CatalogueArg& a : entry->args) {
        // Types other than Record are passed on by key and type alone. A reader offered for one of
        // them is not looked up here, stays in the list, and is refused after the loop.
        if (a.type != ArgType::Record) {
            if (a.required)
                command.arg(a.key, a.type);
            else
                command.optional_arg(a.key, a.type);
            continue;
        }
        // Readers are matched by key, so their order in the call does not matter: for
        // "save_snapshot" the one for "timelineRemarks" may come before the one for "snapshot".
        // The registered arguments still follow the table.
        auto reader = std::ranges::find(readers, a.key, &NamedReader::key);
        // The end test must come first, as there is no element to look at when nothing was found.
        // A reader that has the key but is itself empty is refused like an absent one, even for an
        // optional record.
        if (reader == readers.end() || !reader->reader)
            refuse_registration(fmt::format("{}: record {} has no reader", entry->name, a.key));
        // The reader and its `parsed` part can be moved out because this element is erased below;
        // its repeated-key flag is not moved and can still be read on the next line.
        command.record_arg(a.key, std::move(reader->reader), a.required, std::move(reader->parsed));
        // `back()` has to be the record just registered, so nothing may add a parameter between
        // these two lines, or the flag would land on another argument.
        command.params.back().refuse_repeated_keys = reader->refuse_repeated_keys;
        // Removing a used reader makes the list end up with just the surplus ones. If two readers
        // share a key, the first is taken and the second remains, so the duplicate is refused
        // below. `reader` is invalid after this; the next round searches afresh.
        readers.erase(reader);
    }
    // Catches an extra reader; a misspelt key for a record of the entry stops earlier, at the
    // search. Just the first leftover is named, so more may show up once that one is put right.
    if (!readers.empty())
        refuse_registration(
            fmt::format("{}: {} is not a record of its entry", entry->name, readers.front().key));
    // For "exit_app" this restricts the command to "main" with its refusal text. The other scopes
    // add nothing here, and catalogue_mismatch expects a command of those entries to have no
    // window rule at all.
    if (entry->rule.scope == CallerRule::Scope::Windows)
        command.only(entry->rule.labels, entry->rule.refusal);
    return command;
}

// Reports the first difference as a text, or nothing when the two agree, checking name, kind,
// argument count, the arguments one by one and last the window rule. Later differences stay hidden
// until the first is gone. The count is settled before the loop, which indexes both lists with the
// same `i`. The repeated-key flag, the readers and the body are not compared.
std::optional<std::string> catalogue_mismatch(const Command& command, const CatalogueEntry& entry) {
    if (command.name != entry.name)
        return fmt::format("name {} is not {}", command.name, entry.name);
    if (command.kind != entry.kind)
        return fmt::format("{}: kind differs", entry.name);
    std::vector<const Param*> payload;
    for (const Param& p : command.params) {
        // Parameters filled from another source than the JSON payload have no counterpart in the
        // table. Left in, they would raise the count and shift the positions compared below.
        if (p.source == Param::Source::Json)
            payload.push_back(&p);
    }
    // Equal sizes make `entry.args[i]` valid for each `i` of the loop that follows. Two empty
    // lists pass here and skip the loop, as for a command without arguments.
    if (payload.size() != entry.args.size())
        return fmt::format("{}: {} payload arguments, the catalogue has {}", entry.name, payload.size(),
                           entry.args.size());
    // Comparison is by position, so the same arguments in another order count as a mismatch:
    // "main_lifecycle_heartbeat" declared with "confirmation" before "dirty" fails at argument 0.
    for (std::size_t i = 0; i < payload.size(); ++i) {
        const Param& p = *payload[i];
        const CatalogueArg& a = entry.args[i];
        // The text gives the command's key first and the table's second: a command that reads
        // "path" where "open_external_url" lists "url" yields "open_external_url: argument 0 is
        // path, the catalogue has url".
        if (p.key != a.key)
            return fmt::format("{}: argument {} is {}, the catalogue has {}", entry.name, i, p.key, a.key);
        if (p.type != a.type)
            return fmt::format("{}: argument {} has another type", entry.name, a.key);
        // The word in the text describes the command's side, so "required" means that the table
        // lists the argument as optional.
        if (p.required != a.required)
            return fmt::format("{}: argument {} is {}", entry.name, a.key,
                               p.required ? "required" : "optional");
    }
    // The rule is compared in both directions. An entry with window labels needs a command with
    // the same ones, and an entry of another scope needs a command without any; a restriction
    // added in code but not in the table is therefore reported.
    if (entry.rule.scope == CallerRule::Scope::Windows) {
        if (!command.window_rule)
            return fmt::format("{}: no window rule", entry.name);
        if (command.window_rule->labels != entry.rule.labels ||
            command.window_rule->refusal != entry.rule.refusal)
            return fmt::format("{}: window rule differs", entry.name);
    } else if (command.window_rule) {
        return fmt::format("{}: window rule where the catalogue has none", entry.name);
    }
    return std::nullopt;
}

// Sorts its own copy and hands it back, leaving the caller's list alone unless it was moved in.
// Given "load_snapshot", an unlisted name and "set_tray_attention", the result is
// "set_tray_attention", "load_snapshot", then the unlisted one.
std::vector<Command> in_catalogue_order(std::vector<Command> commands) {
    std::ranges::stable_sort(commands, {}, [](const Command& c) {
        // Unknown names get the table's size, one past the last valid position, so they sort after
        // all listed ones. They tie with each other, and the stable sort keeps them in the order
        // they came in.
        return catalogue_index(c.name).value_or(command_catalogue().size());
    });
    return commands;
}

}  // namespace quorvelle::commands
