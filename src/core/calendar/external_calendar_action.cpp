/*
 * Carries out one external-calendar action per command call and replies with JSON or a message for
 * the user. Body::run checks the calling window and picks the method; Phase holds the store guard
 * for one stretch of database work, once the caller's scope proves to be the open one. Downloads
 * run between phases, outside the guard, so the scope is checked again after them. A refresh spans
 * two calls: refresh puts a ticket on the row and returns the new text, and finish stores the
 * result only while that ticket is still there. Addresses and accounts are stored sealed.
 */
#include "calendar/external_calendar_action.h"

#include <chrono>

#include <fmt/chrono.h>
#include <fmt/core.h>

#include "commands/app_state.h"
#include "commands/command_catalogue.h"
#include "json/reader.h"
#include "privacy/private_codec.h"
#include "store/bound_statement.h"
#include "util/random_ids.h"

namespace quorvelle::calendar {
namespace {

using commands::CommandContext;
using commands::CommandResult;
using commands::Json;
using commands::Reply;
using OrderedJson = nlohmann::ordered_json;

constexpr std::string_view kCloudWindowRefused = "当前窗口无法读取日历缓存";
constexpr std::string_view kWindowRefused = "当前窗口无法管理日历来源";
constexpr std::string_view kScopeChanged = "Quorvelle账号已切换，请重新打开日历同步";
constexpr std::string_view kStoreUnavailable = "本机日历缓存暂时不可用";
constexpr std::string_view kCacheInvalid = "日历缓存格式无效";
constexpr std::string_view kCacheTooMany = "日历缓存过多";
constexpr std::string_view kCacheSourceInvalid = "日历来源无效";
constexpr std::string_view kCacheContentInvalid = "日历正文无效";
constexpr std::string_view kCacheTooLarge = "日历缓存过大";
constexpr std::string_view kNoContent = "日历服务器未返回订阅内容";
constexpr std::string_view kTooManySources = "最多可添加 12 个本机日历来源";
constexpr std::string_view kAlreadyAdded = "该日历来源已经添加";
constexpr std::string_view kConnectionNotWritten = "无法保存日历同步配置";
constexpr std::string_view kConnectionNotSealed = "无法保护日历同步凭据，请在 Windows 桌面端重试";
constexpr std::string_view kUrlNotSealed = "无法保护日历订阅链接，请在 Windows 桌面端重试";
constexpr std::string_view kRefreshUnsealFailed = "无法读取日历连接，请使用原 Windows 用户或重新添加";
constexpr std::string_view kRefreshConnectionBroken = "日历账号信息不完整，请重新添加";
constexpr std::string_view kDetailsUnsealFailed = "无法读取日历连接，请使用原 Windows 用户";
constexpr std::string_view kDetailsConnectionBroken = "日历账号信息不完整";
constexpr std::string_view kSyncing = "此日历正在同步，请完成后再编辑连接";
constexpr std::string_view kPasswordNeeded = "请填写同步专用密码";
constexpr std::string_view kPasswordUnreadable = "无法读取已保存的密码";
constexpr std::string_view kPasswordForNewAccount = "更换账号或服务器时，请重新填写同步专用密码";
constexpr std::string_view kUpdateNotWritten = "无法保存连接";
constexpr std::string_view kUpdateNotSealed = "无法保护日历连接";
constexpr std::string_view kFinishUnread = "收到的日历格式有误，已保留上次日程";

constexpr std::size_t kMaxCloudFeeds = 12;
// Counted in bytes, as std::string::size gives it.
constexpr std::size_t kMaxCloudSourceId = 170;
// 64 MiB, measured on the serialised feeds before they are sealed.
constexpr std::size_t kMaxCloudCache = 67108864;
// Seconds, so 15 minutes, between the last attempt and the next automatic refresh of a source.
constexpr std::int64_t kAutomaticSpacing = 900;

// Bound into every sealed value, so that it opens only in its own place.
constexpr std::string_view kSourceEntropy = "quorvelle-external-calendar-source";
constexpr std::string_view kCacheEntropy = "quorvelle-cloud-calendar-cache";
// Keeps the joined parts apart: without it scope "ab" with id "c" and scope "a" with id "bc" would
// give the same entropy.
constexpr char kEntropySeparator = '\x1f';

// The columns provider and event_count are not in this statement; ensure_sources_table adds them
// to new and existing tables alike. A UNIQUE column in SQLite may hold many NULLs, so file
// sources, which have neither sealed_url nor url_hash, do not collide.
constexpr std::string_view kCreateSources =
    "CREATE TABLE IF NOT EXISTS external_calendars (id TEXT PRIMARY KEY,name TEXT NOT NULL,color TEXT NOT NULL,"
    "sealed_url TEXT UNIQUE,url_hash TEXT UNIQUE,content TEXT NOT NULL,updated_at TEXT NOT NULL,"
    "warning_count INTEGER NOT NULL DEFAULT 0,last_error TEXT,attempted_at INTEGER,ticket TEXT,etag TEXT,"
    "last_modified TEXT,pending_etag TEXT,pending_modified TEXT,visible INTEGER NOT NULL DEFAULT 1)";
// The CHECK allows a single row, which cloud_cache overwrites in place.
constexpr std::string_view kCreateCache =
    "CREATE TABLE IF NOT EXISTS cloud_calendar_cache(id INTEGER PRIMARY KEY CHECK(id=1),value TEXT NOT NULL)";
// map_external_calendar_row reads these by position, 0 to 10, and listing reads the optional
// content at 11, so a column added or moved here must be moved there too. The last one tells
// whether a sync is running: with attempted_at 1000 it is true at 1059 and false at 1060, so a
// ticket left behind stops counting after a minute.
constexpr std::string_view kListColumns =
    "id,name,color,CASE WHEN sealed_url IS NULL THEN 'file' ELSE 'subscription' END,updated_at,warning_count,"
    "last_error,visible,provider,event_count,"
    "(ticket IS NOT NULL AND attempted_at > CAST(strftime('%s','now') AS INTEGER)-60)";
// The slots take the columns, an optional further column and an optional WHERE clause. Updates
// leave the rowid alone, so a source keeps its place in the list when it is renamed or refreshed.
constexpr std::string_view kListSql = "SELECT {}{} FROM external_calendars {} ORDER BY rowid";

Reply text_reply(std::string_view text) {
    return Reply(Json(std::string(text)));
}
std::unexpected<Reply> fail(std::string_view text) {
    return std::unexpected(text_reply(text));
}

// The text sealed for a source opens only with the same scope and id. An id must therefore be
// known before sealing, and a sealed value cannot be moved to another row.
std::string source_entropy(std::string_view scope, std::string_view id) {
    return fmt::format("{}{}{}{}{}", kSourceEntropy, kEntropySeparator, scope, kEntropySeparator, id);
}
std::string cache_entropy(std::string_view scope) {
    return fmt::format("{}{}{}", kCacheEntropy, kEntropySeparator, scope);
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
std::string rfc3339_now() {
    // Cast to whole seconds first, so that the seconds are written without a fraction.
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}",
                       std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
}

// Any database failure is the one text; the store's own message is dropped.
template <class T>
Result<T> mapped(std::expected<T, store::StoreError> value) {
    if (!value)
        return std::unexpected(std::string(kStoreUnavailable));
    return std::move(*value);
}

// The database work of one phase, under the command guard.
class Phase {
  public:
    // Guard steps: the command guard, the scope check, and the sources table when `sources`.
    static Result<Phase> enter(commands::AppState& state, const std::string& scope, bool sources) {
        auto guard = commands::lock_store_for_command(state);
        if (!guard)
            return std::unexpected(std::move(guard.error()));
        if (guard->slot().space_id != scope)
            return std::unexpected(std::string(kScopeChanged));
        Phase phase(std::move(*guard));
        if (sources) {
            if (auto made = phase.ensure_sources_table(); !made)
                return std::unexpected(std::move(made.error()));
        }
        return phase;
    }

    [[nodiscard]] store::Connection& db() { return guard_.store().connection(); }

    // Callers declare the statement after the phase, so it is destroyed before the guard is given
    // up. The same order has to be kept in new code.
    Result<store::Statement> prepare(std::string_view sql) {
        auto statement = db().prepare(sql);
        if (!statement)
            return std::unexpected(std::string(kStoreUnavailable));
        return std::move(*statement);
    }
    Result<> execute(std::string_view sql) {
        if (!db().execute(sql))
            return std::unexpected(std::string(kStoreUnavailable));
        return {};
    }
    // Runs a bound statement; the rows it changed.
    Result<std::int64_t> run(store::BoundStatement& bound) {
        if (!bound.run())
            return std::unexpected(std::string(kStoreUnavailable));
        // changes() reports the last finished INSERT, UPDATE or DELETE on this connection, so it
        // must be asked before another write. An UPDATE whose WHERE matches nothing is a success
        // with 0, which refresh and finish rely on. The outer test is for a failed query, the
        // inner one for a missing value.
        auto changes = db().query_int64("SELECT changes()");
        if (!changes || !*changes)
            return std::unexpected(std::string(kStoreUnavailable));
        return **changes;
    }

  private:
    explicit Phase(commands::StoreGuard guard) : guard_(std::move(guard)) {}

    // May run any number of times: the table is created only if absent, and a column is added only
    // after table_info has shown that it is missing, because SQLite would fail on adding it twice.
    // Rows from before the change hold NULL in the new columns.
    Result<> ensure_sources_table() {
        if (auto made = execute(kCreateSources); !made)
            return made;
        auto columns = prepare("PRAGMA table_info(external_calendars)");
        if (!columns)
            return std::unexpected(std::move(columns.error()));
        bool provider = false;
        bool event_count = false;
        while (true) {
            auto row = columns->step();
            if (!row)
                return std::unexpected(std::string(kStoreUnavailable));
            if (!*row)
                break;
            // Column 1 of table_info is the column's name.
            const std::string name = columns->column_text(1);
            provider = provider || name == "provider";
            event_count = event_count || name == "event_count";
        }
        if (!provider) {
            if (auto added = execute("ALTER TABLE external_calendars ADD COLUMN provider TEXT"); !added)
                return added;
        }
        if (!event_count) {
            if (auto added = execute("ALTER TABLE external_calendars ADD COLUMN event_count INTEGER"); !added)
                return added;
        }
        return {};
    }

    commands::StoreGuard guard_;
};

// Keeps NULL apart from an empty text, which column_text alone would not show.
std::optional<std::string> optional_text(const store::Statement& row, int column) {
    if (row.column_type(column) == store::ColumnType::Null)
        return std::nullopt;
    return row.column_text(column);
}

// A counter column as an unsigned 32-bit number; out of range is a database failure.
Result<std::optional<std::uint32_t>> count_column(const store::Statement& row, int column) {
    if (row.column_type(column) == store::ColumnType::Null)
        return std::optional<std::uint32_t>();
    const std::int64_t value = row.column_int64(column);
    if (value < 0 || value > 0xFFFFFFFFLL)
        return std::unexpected(std::string(kStoreUnavailable));
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(value));
}

// Expects the column order of kListColumns. The warning count must be present, while a NULL event
// count, as in rows older than that column, becomes a JSON null. A missing error or provider is a
// null as well, so each key is there in every row.
Result<OrderedJson> map_external_calendar_row(const store::Statement& row) {
    auto warnings = count_column(row, 5);
    auto events = count_column(row, 9);
    if (!warnings || !events || !*warnings)
        return std::unexpected(std::string(kStoreUnavailable));
    OrderedJson source;
    source["id"] = row.column_text(0);
    source["name"] = row.column_text(1);
    source["color"] = row.column_text(2);
    source["kind"] = row.column_text(3);
    source["updatedAt"] = row.column_text(4);
    source["warningCount"] = **warnings;
    const auto last_error = optional_text(row, 6);
    source["lastError"] = last_error ? OrderedJson(*last_error) : OrderedJson();
    source["visible"] = row.column_int64(7) != 0;
    const auto provider = optional_text(row, 8);
    source["provider"] = provider ? OrderedJson(*provider) : OrderedJson();
    source["eventCount"] = *events ? OrderedJson(**events) : OrderedJson();
    source["syncing"] = row.column_int64(10) != 0;
    return source;
}

Reply ordered(const OrderedJson& value) {
    // Bytes that are not valid UTF-8 are replaced in the output; with the strict handler one bad
    // stored text would make the dump throw. The keys keep the order in which they were set.
    return Reply::ready(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

// Serves a single call. It keeps references to the context, the services and the action, so these
// must outlive it; the command builds it and runs it within one expression.
class Body {
  public:
    Body(CommandContext& context, ExternalCalendarServices& services)
        : context_(context),
          services_(services),
          state_(*context.state<commands::AppState>()),
          scope_(context.get<std::string>("scope")),
          action_(context.get<Action>("action")) {}

    // The two cloud actions are open to the "main" and "calendar" windows, Read only to "calendar"
    // and the others only to "main". This is checked before any store work, so a new action kind
    // needs its place here as well as in the switch.
    CommandResult run() {
        const std::string& caller = context_.caller_label();
        const bool cloud = action_.kind == ActionKind::CloudRead || action_.kind == ActionKind::CloudCache;
        if (cloud && caller != "main" && caller != "calendar")
            return fail(kCloudWindowRefused);
        if (!cloud && caller != (action_.kind == ActionKind::Read ? "calendar" : "main"))
            return fail(kWindowRefused);
        switch (action_.kind) {
        case ActionKind::CloudRead:
            return cloud_read();
        case ActionKind::CloudCache:
            return cloud_cache();
        case ActionKind::List:
            return listing(false);
        case ActionKind::Read:
            return listing(true);
        case ActionKind::Download:
            return download();
        case ActionKind::DownloadAccount:
            return download_account();
        case ActionKind::Add:
            return add();
        case ActionKind::Refresh:
            return refresh();
        case ActionKind::Finish:
            return finish();
        case ActionKind::Details:
            return details();
        case ActionKind::Update:
            return update();
        case ActionKind::Remove:
            return simple("DELETE FROM external_calendars WHERE id=?1", std::nullopt);
        case ActionKind::Visibility:
            return simple("UPDATE external_calendars SET visible=?1 WHERE id=?2", action_.visible ? 1 : 0);
        }
        return fail(kStoreUnavailable);
    }

  private:
    // Sent after the guard is released; a window that is missing does not matter.
    void notify() {
        for (std::string_view label : {"calendar", "main"}) {
            // The try stands inside the loop, so that a failure for "calendar" does not keep
            // "main" from being told. By then the change is stored, and an exception here must not
            // turn it into an error.
            try {
                context_.app().emit_to(label, kExternalCalendarsChanged, Json());
            } catch (const std::exception&) {
            }
        }
    }

    // May be null, so seal and unseal test it and answer with the protection message.
    [[nodiscard]] const privacy::PrivateCodec* codec() const { return state_.privacy().sealing_codec(); }

    Result<std::string> seal(std::string_view text, std::string_view entropy) const {
        const privacy::PrivateCodec* sealer = codec();
        if (sealer == nullptr)
            return std::unexpected(std::string(privacy::kProtectionFailedText));
        return sealer->protect_private_text(text, entropy);
    }
    Result<std::string> unseal(std::string text, std::string_view entropy) const {
        const privacy::PrivateCodec* sealer = codec();
        if (sealer == nullptr)
            return std::unexpected(std::string(privacy::kProtectionFailedText));
        return sealer->unseal_private_text(std::move(text), entropy);
    }

    // The stored cache text, opened; none when no row is stored.
    Result<std::optional<std::string>> stored_cache(Phase& phase) {
        // Phase::enter makes only the sources table, so the cache table is made here, for reading
        // as well as for writing.
        if (auto made = phase.execute(kCreateCache); !made)
            return std::unexpected(std::move(made.error()));
        auto statement = phase.prepare("SELECT value FROM cloud_calendar_cache WHERE id=1");
        if (!statement)
            return std::unexpected(std::move(statement.error()));
        auto row = statement->step();
        if (!row)
            return std::unexpected(std::string(kStoreUnavailable));
        if (!*row)
            return std::optional<std::string>();
        auto opened = unseal(statement->column_text(0), cache_entropy(scope_));
        if (!opened)
            return std::unexpected(std::move(opened.error()));
        return std::optional<std::string>(std::move(*opened));
    }

    CommandResult cloud_read() {
        auto phase = Phase::enter(state_, scope_, false);
        if (!phase)
            return fail(phase.error());
        auto stored = stored_cache(*phase);
        if (!stored)
            return fail(stored.error());
        // Without a stored row the answer is an empty list, not an error.
        if (!*stored)
            return Reply::ready("[]");
        OrderedJson value;
        try {
            // Parsed again rather than passed through, so that stored text that is no JSON ends in
            // a message and not in a broken reply.
            value = json::parse_text<OrderedJson>(**stored);
        } catch (const std::exception&) {
            return fail(kCacheInvalid);
        }
        return ordered(value);
    }

    CommandResult cloud_cache() {
        {
            // Entered and left at once: this only finds out early whether the scope is still open.
            // The checks and the serialising below then run without the guard, and the second
            // phase compares the scope again.
            auto phase = Phase::enter(state_, scope_, false);
            if (!phase)
                return fail(phase.error());
        }
        const Json& feeds = action_.feeds;
        if (!feeds.is_array())
            return fail(kCacheInvalid);
        if (feeds.size() > kMaxCloudFeeds)
            return fail(kCacheTooMany);
        for (const Json& feed : feeds) {
            const Json* id = nullptr;
            // On a const JSON object operator[] needs the key to exist, so contains is asked
            // before each step. A feed without a source, or a source without an id, leaves the
            // pointer null and is refused below.
            if (feed.is_object() && feed.contains("source") && feed["source"].is_object() &&
                feed["source"].contains("id"))
                id = &feed["source"]["id"];
            if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>().size() > kMaxCloudSourceId ||
                !id->get_ref<const std::string&>().starts_with("cloud-"))
                return fail(kCacheSourceInvalid);
            if (!feed.contains("content") || !feed["content"].is_string())
                return fail(kCacheContentInvalid);
            if (auto envelope = check_ics_envelope(feed["content"].get_ref<const std::string&>()); !envelope)
                return fail(envelope.error());
        }
        // The strict handler throws on invalid UTF-8 instead of replacing it, so altered text is
        // not cached.
        const std::string text = feeds.dump(-1, ' ', false, Json::error_handler_t::strict);
        if (text.size() > kMaxCloudCache)
            return fail(kCacheTooLarge);
        bool changed = false;
        {
            auto phase = Phase::enter(state_, scope_, false);
            if (!phase)
                return fail(phase.error());
            auto stored = stored_cache(*phase);
            if (!stored)
                return fail(stored.error());
            // Compared in the clear, so feeds equal to the stored ones cause neither a write nor a
            // notice and the reply is false.
            if (!*stored || **stored != text) {
                auto sealed = seal(text, cache_entropy(scope_));
                if (!sealed)
                    return fail(sealed.error());
                // The id is fixed at 1, so the first call inserts the row and later ones take the
                // conflict branch and replace its value.
                auto statement = phase->prepare(
                    "INSERT INTO cloud_calendar_cache(id,value) VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET "
                    "value=excluded.value");
                if (!statement)
                    return fail(statement.error());
                store::BoundStatement bound(*statement);
                bound.borrowed(*sealed);
                if (auto ran = phase->run(bound); !ran)
                    return fail(ran.error());
                changed = true;
            }
        }
        // Outside the block, because the phase above must have released the guard before the
        // windows hear of the change.
        if (changed)
            notify();
        return Reply(Json(changed));
    }

    // Read asks with content and gets the visible sources as pairs of source and content; List
    // gets each source without its text, hidden ones included. One unreadable row fails the whole
    // listing, so a partial list is not returned.
    CommandResult listing(bool with_content) {
        auto phase = Phase::enter(state_, scope_, true);
        if (!phase)
            return fail(phase.error());
        const std::string sql = fmt::format(fmt::runtime(kListSql), kListColumns, with_content ? ",content" : "",
                                            with_content ? "WHERE visible=1" : "");
        auto statement = phase->prepare(sql);
        if (!statement)
            return fail(statement.error());
        OrderedJson out = OrderedJson::array();
        while (true) {
            auto row = statement->step();
            if (!row)
                return fail(kStoreUnavailable);
            if (!*row)
                break;
            auto source = map_external_calendar_row(*statement);
            if (!source)
                return fail(source.error());
            if (with_content)
                out.push_back(OrderedJson{{"source", std::move(*source)}, {"content", statement->column_text(11)}});
            else
                out.push_back(std::move(*source));
        }
        return ordered(out);
    }

    // Guard steps 1 and 2 and their release: the scope is still the open one.
    Result<> still_open() {
        auto phase = Phase::enter(state_, scope_, false);
        if (!phase)
            return std::unexpected(std::move(phase.error()));
        return {};
    }

    // Fetches an address without storing anything. The action must carry the url, which is
    // dereferenced unchecked. The scope is tested before the fetch and again after it, so a text
    // that arrives after an account switch is dropped.
    CommandResult download() {
        if (auto open = still_open(); !open)
            return fail(open.error());
        auto url = check_subscription_url(*action_.url);
        if (!url)
            return fail(url.error());
        // No validators are sent, as there is no stored copy to compare with. An answer of "not
        // modified" would carry no text to return, so it is treated as a failure.
        auto fetched = services_.fetch(*url, std::nullopt, std::nullopt);
        if (!fetched)
            return fail(fetched.error());
        if (fetched->not_modified)
            return fail(kNoContent);
        if (auto open = still_open(); !open)
            return fail(open.error());
        return Reply(Json(std::move(fetched->text)));
    }

    Result<std::string> sync_account(const Connection& connection) {
        // Without an account service, feed sources go on working and only account syncs are
        // refused.
        if (!services_.accounts)
            return std::unexpected(std::string(kAccountSyncUnavailable));
        return services_.accounts->sync_calendar_account(connection);
    }

    // Like download, but for an account: the text goes back to the caller and nothing is written.
    // The action must carry the connection.
    CommandResult download_account() {
        if (auto open = still_open(); !open)
            return fail(open.error());
        auto text = sync_account(*action_.connection);
        if (!text)
            return fail(text.error());
        if (auto open = still_open(); !open)
            return fail(open.error());
        return Reply(Json(std::move(*text)));
    }

    // Checks, hashes and seals before the guard is taken; only the count, the duplicate test and
    // the insert run under it. With neither a connection nor a url the source is a file:
    // sealed_url, url_hash and provider stay NULL, and refresh has nothing to do for it.
    CommandResult add() {
        auto name = check_calendar_name(action_.name);
        if (!name)
            return fail(name.error());
        if (auto color = check_calendar_color(action_.color); !color)
            return fail(color.error());
        if (auto envelope = check_ics_envelope(*action_.content); !envelope)
            return fail(envelope.error());
        // Made before sealing, because the id is part of the entropy.
        const std::string id = util::new_hyphenated_uuid();
        std::optional<std::string> sealed;
        std::optional<std::string> hash;
        std::optional<std::string> provider;
        if (action_.connection) {
            const Connection& connection = *action_.connection;
            if (auto valid = validate_connection(connection); !valid)
                return fail(valid.error());
            auto identity = connection_identity(connection);
            if (!identity)
                return fail(identity.error());
            // The digest lets duplicates be found without opening the sealed values. It covers the
            // account's identity, not the sealed payload, and update hashes the same text, so both
            // must stay in step.
            hash = privacy::sha256_digest(*identity);
            provider = connection.provider;
            auto payload = seal(write_connection(connection), source_entropy(scope_, id));
            if (!payload)
                return fail(kConnectionNotSealed);
            sealed = std::move(*payload);
        } else if (action_.url) {
            auto url = check_subscription_url(*action_.url);
            if (!url)
                return fail(url.error());
            hash = privacy::sha256_digest(*url);
            auto payload = seal(*url, source_entropy(scope_, id));
            if (!payload)
                return fail(kUrlNotSealed);
            sealed = std::move(*payload);
        }
        {
            auto phase = Phase::enter(state_, scope_, true);
            if (!phase)
                return fail(phase.error());
            // Counted in the same phase as the insert, so no other command under the guard can add
            // a row between the test and the write.
            auto count = phase->db().query_int64("SELECT COUNT(*) FROM external_calendars");
            if (!count || !*count)
                return fail(kStoreUnavailable);
            if (static_cast<std::size_t>(**count) >= kMaxExternalCalendars)
                return fail(kTooManySources);
            // Asked before the insert so that a duplicate gets its own message; the UNIQUE
            // constraint alone would surface as a database failure. File sources have no hash and
            // may repeat.
            if (hash) {
                auto taken = hash_taken(*phase, *hash, std::nullopt);
                if (!taken)
                    return fail(taken.error());
                if (*taken)
                    return fail(kAlreadyAdded);
            }
            auto statement = phase->prepare(
                "INSERT INTO external_calendars (id,name,color,sealed_url,url_hash,content,updated_at,warning_count,"
                "attempted_at,provider,event_count) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)");
            if (!statement)
                return fail(statement.error());
            store::BoundStatement bound(*statement);
            // Values are bound in the order ?1 to ?11. attempted_at is set to the present, so a
            // source added at 1000 is passed over by an automatic refresh at 1500, since 500 is
            // less than 900.
            bound.text(id).text(*name).text(action_.color).text(sealed).text(hash).borrowed(*action_.content);
            bound.text(rfc3339_now()).integer(action_.warning_count).integer(unix_now()).text(provider);
            bound.integer(action_.event_count);
            if (auto ran = phase->run(bound); !ran)
                return fail(ran.error());
        }
        notify();
        return Reply(Json());
    }

    // `other_than` leaves out the row being edited; otherwise saving a source with its address
    // unchanged would report it as a duplicate of itself.
    Result<bool> hash_taken(Phase& phase, const std::string& hash, const std::optional<std::string>& other_than) {
        auto statement = phase.prepare(other_than ? "SELECT 1 FROM external_calendars WHERE url_hash=?1 AND id<>?2"
                                                  : "SELECT 1 FROM external_calendars WHERE url_hash=?1");
        if (!statement)
            return std::unexpected(std::move(statement.error()));
        store::BoundStatement bound(*statement);
        bound.text(hash);
        if (other_than)
            bound.text(*other_than);
        auto row = bound.query();
        if (!row)
            return std::unexpected(std::string(kStoreUnavailable));
        return *row;
    }

    // What a stored payload names: a connection, or an address.
    struct Target {
        std::optional<Connection> connection;
        std::string url;
    };

    // First claims the row under the guard with a fresh ticket, then downloads without the guard,
    // then records the outcome in a second phase. Every later write asks for the ticket, so a
    // newer refresh, an edit of the connection or a removal makes this one end without effect. New
    // text is not stored here but returned for finish.
    CommandResult refresh() {
        const std::string ticket = util::new_hyphenated_uuid();
        const std::int64_t now = unix_now();
        Target target;
        std::optional<std::string> etag;
        std::optional<std::string> last_modified;
        {
            auto phase = Phase::enter(state_, scope_, true);
            if (!phase)
                return fail(phase.error());
            auto statement =
                phase->prepare("SELECT sealed_url,attempted_at,etag,last_modified FROM external_calendars WHERE id=?1");
            if (!statement)
                return fail(statement.error());
            store::BoundStatement bound(*statement);
            bound.text(action_.id);
            auto row = bound.query();
            if (!row)
                return fail(kStoreUnavailable);
            // An unknown id and a file source both have nothing to download; the reply is null,
            // not an error.
            if (!*row || statement->column_type(0) == store::ColumnType::Null)
                return Reply(Json());
            const std::string stored = statement->column_text(0);
            const bool attempted = statement->column_type(1) != store::ColumnType::Null;
            const std::int64_t since = now - statement->column_int64(1);
            etag = optional_text(*statement, 2);
            last_modified = optional_text(*statement, 3);
            // With an attempt at 1000, an automatic refresh at 1899 is skipped and one at 1900
            // runs. A negative distance means the clock was set back, and then the refresh runs
            // rather than waiting for the clock to catch up. A refresh asked for by hand is not
            // held back.
            if (action_.automatic && attempted && since >= 0 && since < kAutomaticSpacing)
                return Reply(Json());

            std::optional<std::string> message;
            // The first character tells the two kinds of payload apart: a connection is stored as
            // a JSON object, an address as plain text. The address goes through its check again
            // before it is used.
            auto payload = unseal(stored, source_entropy(scope_, action_.id));
            if (!payload) {
                message = std::string(kRefreshUnsealFailed);
            } else if (payload->starts_with('{')) {
                auto connection = read_connection(std::string_view(*payload));
                if (connection)
                    target.connection = std::move(*connection);
                else
                    message = std::string(kRefreshConnectionBroken);
            } else if (auto url = check_subscription_url(*payload); url) {
                target.url = std::move(*url);
            } else {
                message = std::move(url.error());
            }
            // The row cannot be downloaded as it stands, so the message is stored and also
            // returned. Setting attempted_at spaces automatic retries here too, and clearing the
            // ticket shuts out an earlier refresh that is still under way.
            if (message) {
                auto failed = phase->prepare(
                    "UPDATE external_calendars SET attempted_at=?1,last_error=?2,ticket=NULL,pending_etag=NULL,"
                    "pending_modified=NULL WHERE id=?3");
                if (!failed)
                    return fail(failed.error());
                store::BoundStatement mark(*failed);
                mark.integer(now).text(*message).text(action_.id);
                if (auto ran = phase->run(mark); !ran)
                    return fail(ran.error());
                return fail(*message);
            }
            // This is the claim. The new ticket replaces that of an earlier run, whose later
            // writes then match no row, and the pending validators are emptied because they
            // belonged to that run.
            auto started = phase->prepare(
                "UPDATE external_calendars SET attempted_at=?1,ticket=?2,pending_etag=NULL,pending_modified=NULL "
                "WHERE id=?3");
            if (!started)
                return fail(started.error());
            store::BoundStatement mark(*started);
            mark.integer(now).text(ticket).text(action_.id);
            if (auto ran = phase->run(mark); !ran)
                return fail(ran.error());
        }
        // Sent before the download, so the windows can already show the source as syncing.
        notify();

        std::expected<SubscriptionDownload, std::string> fetched;
        if (target.connection) {
            // An account sync has no "not modified" answer; success always brings a full text.
            auto text = sync_account(*target.connection);
            if (text)
                fetched = SubscriptionDownload{.not_modified = false, .text = std::move(*text)};
            else
                fetched = std::unexpected(std::move(text.error()));
        } else {
            // The validators are those stored with the content last accepted by finish, so a "not
            // modified" answer refers to the text already in the row.
            fetched = services_.fetch(target.url, etag, last_modified);
        }

        std::int64_t changed = 0;
        {
            // The table was made in the first phase, so only the guard and the scope are needed.
            // If the scope has changed, the result is dropped and the ticket stays on the row,
            // where it stops counting as a running sync 60 seconds after attempted_at.
            auto phase = Phase::enter(state_, scope_, false);
            if (!phase)
                return fail(phase.error());
            Result<store::Statement> statement;
            // A failure stores its message and leaves the old content in place. "Not modified"
            // renews updated_at and clears the last error. Both end the run by clearing the
            // ticket. New text only parks its validators in the pending columns and keeps the
            // ticket, since finish still has to accept it.
            if (!fetched)
                statement =
                    phase->prepare("UPDATE external_calendars SET last_error=?1,ticket=NULL WHERE id=?2 AND ticket=?3");
            else if (fetched->not_modified)
                statement = phase->prepare(
                    "UPDATE external_calendars SET updated_at=?1,last_error=NULL,ticket=NULL WHERE id=?2 AND ticket=?3");
            else
                statement = phase->prepare(
                    "UPDATE external_calendars SET pending_etag=?1,pending_modified=?2 WHERE id=?3 AND ticket=?4");
            if (!statement)
                return fail(statement.error());
            store::BoundStatement bound(*statement);
            // The values of the chosen branch come first and the id and ticket last, which matches
            // the numbering in all three statements.
            if (!fetched)
                bound.text(fetched.error());
            else if (fetched->not_modified)
                bound.text(rfc3339_now());
            else
                bound.text(fetched->etag).text(fetched->last_modified);
            bound.text(action_.id).text(ticket);
            auto ran = phase->run(bound);
            if (!ran)
                return fail(ran.error());
            changed = *ran;
        }
        // The row is gone or carries another ticket, so this run no longer counts. Even a failed
        // download is then passed over in silence.
        if (changed == 0)
            return Reply(Json());
        if (!fetched) {
            notify();
            return fail(fetched.error());
        }
        if (fetched->not_modified) {
            notify();
            return Reply(Json());
        }
        // No notice yet, as nothing visible has changed. The caller reads the text and passes the
        // ticket back to finish.
        OrderedJson out;
        out["content"] = std::move(fetched->text);
        out["ticket"] = ticket;
        return ordered(out);
    }

    // Second half of a refresh. With content it replaces the stored text; without it the old text
    // stays and the row gets an error message. Either way the ticket must still match, or nothing
    // changes, no notice is sent and the reply is false.
    CommandResult finish() {
        if (action_.content) {
            if (auto envelope = check_ics_envelope(*action_.content); !envelope)
                return fail(envelope.error());
        }
        std::int64_t changed = 0;
        {
            auto phase = Phase::enter(state_, scope_, true);
            if (!phase)
                return fail(phase.error());
            // An UPDATE reads the old row for all its right-hand sides, so etag takes the pending
            // value although the same statement empties it. The validators move only together with
            // the content they belong to; otherwise a later "not modified" could refer to a text
            // that was not kept. event_count is ?6 because the id and ticket are bound before it
            // for both statements.
            Result<store::Statement> statement =
                action_.content
                    ? phase->prepare(
                          "UPDATE external_calendars SET content=?1, updated_at=?2, warning_count=?3, "
                          "last_error=NULL, etag=pending_etag, last_modified=pending_modified, ticket=NULL, "
                          "pending_etag=NULL, pending_modified=NULL,event_count=?6 WHERE id=?4 AND ticket=?5")
                    : phase->prepare(
                          "UPDATE external_calendars SET last_error='收到的日历格式有误，已保留上次日程', ticket=NULL, "
                          "pending_etag=NULL, pending_modified=NULL WHERE id=?1 AND ticket=?2");
            if (!statement)
                return fail(statement.error());
            store::BoundStatement bound(*statement);
            if (action_.content)
                bound.borrowed(*action_.content).text(rfc3339_now()).integer(action_.warning_count);
            bound.text(action_.id).text(action_.ticket);
            if (action_.content)
                bound.integer(action_.event_count);
            auto ran = phase->run(bound);
            if (!ran)
                return fail(ran.error());
            changed = *ran;
        }
        if (changed > 0)
            notify();
        return Reply(Json(changed > 0));
    }

    // The stored payload of a source: none for a file source or an unknown id.
    Result<std::optional<std::string>> stored_payload(Phase& phase) {
        auto statement = phase.prepare("SELECT sealed_url FROM external_calendars WHERE id=?1");
        if (!statement)
            return std::unexpected(std::move(statement.error()));
        store::BoundStatement bound(*statement);
        bound.text(action_.id);
        auto row = bound.query();
        if (!row)
            return std::unexpected(std::string(kStoreUnavailable));
        if (!*row)
            return std::optional<std::string>();
        return optional_text(*statement, 0);
    }

    // Returns what an edit form needs: the address of a feed, or provider, server and user name of
    // an account. The password is left out, which is why update takes an empty one to mean the
    // saved one. An unknown id and a file source give an empty object.
    CommandResult details() {
        std::optional<std::string> stored;
        {
            auto phase = Phase::enter(state_, scope_, true);
            if (!phase)
                return fail(phase.error());
            auto payload = stored_payload(*phase);
            if (!payload)
                return fail(payload.error());
            stored = std::move(*payload);
        }
        if (!stored)
            return Reply(Json::object());
        auto payload = unseal(std::move(*stored), source_entropy(scope_, action_.id));
        if (!payload)
            return fail(kDetailsUnsealFailed);
        if (!payload->starts_with('{'))
            return ordered(OrderedJson{{"url", std::move(*payload)}});
        auto connection = read_connection(std::string_view(*payload));
        if (!connection)
            return fail(kDetailsConnectionBroken);
        OrderedJson shown;
        shown["provider"] = connection->provider;
        shown["server"] = connection->server;
        shown["username"] = connection->username;
        return ordered(OrderedJson{{"connection", std::move(shown)}});
    }

    // Everything after the name and colour checks runs in one phase, so no other command can start
    // a refresh or change the row between the busy test and the write.
    CommandResult update() {
        auto name = check_calendar_name(action_.name);
        if (!name)
            return fail(name.error());
        if (auto color = check_calendar_color(action_.color); !color)
            return fail(color.error());
        {
            auto phase = Phase::enter(state_, scope_, true);
            if (!phase)
                return fail(phase.error());
            // The same 60-second test as in kListColumns; the two must agree. Without a ticket the
            // left side is 0, and in SQL 0 AND NULL is 0, so a NULL attempted_at does no harm.
            auto busy = phase->prepare(
                "SELECT ticket IS NOT NULL AND attempted_at > CAST(strftime('%s','now') AS INTEGER)-60 FROM "
                "external_calendars WHERE id=?1");
            if (!busy)
                return fail(busy.error());
            store::BoundStatement ask(*busy);
            ask.text(action_.id);
            auto row = ask.query();
            // An unknown id ends here, with the same text as a database failure.
            if (!row || !*row)
                return fail(kStoreUnavailable);
            if (busy->column_int64(0) != 0)
                return fail(kSyncing);
            auto stored = stored_payload(*phase);
            if (!stored)
                return fail(stored.error());

            std::optional<std::string> payload;
            std::string hash;
            std::optional<std::string> provider;
            if (action_.connection) {
                Connection connection = *action_.connection;
                // An empty password means keep the saved one. That needs a stored connection with
                // the same identity; a file source or a plain address has none to offer, so the
                // user is asked for it.
                if (connection.password.empty()) {
                    if (!*stored)
                        return fail(kPasswordNeeded);
                    auto opened = unseal(**stored, source_entropy(scope_, action_.id));
                    if (!opened)
                        return fail(kPasswordUnreadable);
                    auto kept = opened->starts_with('{') ? read_connection(std::string_view(*opened))
                                                         : Result<Connection>(std::unexpected(std::string()));
                    if (!kept)
                        return fail(kPasswordNeeded);
                    auto old_identity = connection_identity(*kept);
                    if (!old_identity)
                        return fail(old_identity.error());
                    auto new_identity = connection_identity(connection);
                    if (!new_identity)
                        return fail(new_identity.error());
                    // Compared before the saved password is filled in, so that a password saved
                    // for one account or server is not carried over to another.
                    if (*old_identity != *new_identity)
                        return fail(kPasswordForNewAccount);
                    connection.password = kept->password;
                }
                // Validated only now, when the password taken from the store is in place.
                if (auto valid = validate_connection(connection); !valid)
                    return fail(valid.error());
                auto identity = connection_identity(connection);
                if (!identity)
                    return fail(identity.error());
                hash = privacy::sha256_digest(*identity);
                provider = connection.provider;
                payload = write_connection(connection);
            } else if (action_.url) {
                auto url = check_subscription_url(*action_.url);
                if (!url)
                    return fail(url.error());
                hash = privacy::sha256_digest(*url);
                payload = std::move(*url);
            }

            // Set for a connection or an address; an action with neither changes only name and
            // colour below.
            if (payload) {
                auto taken = hash_taken(*phase, hash, action_.id);
                if (!taken)
                    return fail(taken.error());
                if (*taken)
                    return fail(kAlreadyAdded);
                auto sealed = seal(*payload, source_entropy(scope_, action_.id));
                if (!sealed)
                    return fail(kUpdateNotSealed);
                // The validators are cleared because they came from the former address or account,
                // so the next refresh asks for the full text. Clearing the ticket keeps an old run
                // from writing into the edited row. The content stays until a refresh replaces it.
                auto statement = phase->prepare(
                    "UPDATE external_calendars SET name=?1,color=?2,sealed_url=?3,url_hash=?4,provider=?5,ticket=NULL,"
                    "etag=NULL,last_modified=NULL,pending_etag=NULL,pending_modified=NULL WHERE id=?6");
                if (!statement)
                    return fail(statement.error());
                store::BoundStatement bound(*statement);
                bound.text(*name).text(action_.color).text(*sealed).text(hash).text(provider).text(action_.id);
                if (auto ran = phase->run(bound); !ran)
                    return fail(ran.error());
            } else {
                // The ticket and the validators are left alone here, as the source itself has not
                // changed.
                auto statement = phase->prepare("UPDATE external_calendars SET name=?1,color=?2 WHERE id=?3");
                if (!statement)
                    return fail(statement.error());
                store::BoundStatement bound(*statement);
                bound.text(*name).text(action_.color).text(action_.id);
                if (auto ran = phase->run(bound); !ran)
                    return fail(ran.error());
            }
        }
        notify();
        return Reply(Json());
    }

    // Runs one statement for a single row. A given `visible` is bound first, so the id is ?2 in
    // that SQL and ?1 without it. An id that matches no row is no error: the windows are notified
    // and the reply is null all the same.
    CommandResult simple(std::string_view sql, std::optional<int> visible) {
        {
            auto phase = Phase::enter(state_, scope_, true);
            if (!phase)
                return fail(phase.error());
            auto statement = phase->prepare(sql);
            if (!statement)
                return fail(statement.error());
            store::BoundStatement bound(*statement);
            if (visible)
                bound.integer(*visible);
            bound.text(action_.id);
            if (auto ran = phase->run(bound); !ran)
                return fail(ran.error());
        }
        notify();
        return Reply(Json());
    }

    CommandContext& context_;
    ExternalCalendarServices& services_;
    commands::AppState& state_;
    const std::string& scope_;
    const Action& action_;
};

}  // namespace

SubscriptionFetch shared_subscription_fetch(std::optional<std::filesystem::path> extra_ca_file) {
    std::vector<std::filesystem::path> roots;
    if (extra_ca_file)
        roots.push_back(std::move(*extra_ca_file));
    // Captured as a shared pointer, so every copy of the returned function uses this one client.
    // Without an extra file the list of roots is empty.
    auto client = std::make_shared<SubscriptionClient>(subscription_client_options(std::move(roots)));
    return [client](std::string_view url, const std::optional<std::string>& etag,
                    const std::optional<std::string>& last_modified) {
        return fetch_calendar_subscription(*client, url, etag, last_modified);
    };
}

commands::Command external_calendar_action_command(ExternalCalendarServices services) {
    // The services move into shared ownership held by the run callback, so they live as long as
    // the command does and all calls use the same ones.
    auto shared = std::make_shared<ExternalCalendarServices>(std::move(services));
    // Reads the action from its JSON form; when that fails, the reader passes on the message
    // instead of an Action.
    commands::NamedReader action{"action", [](const Json& value) -> Result<std::any> {
                                     auto read = read_external_calendar_action(value);
                                     if (!read)
                                         return std::unexpected(std::move(read.error()));
                                     return std::any(std::move(*read));
                                 },
                                 {},
                                 true};
    return commands::command_for("external_calendar_action", {std::move(action)})
        .state<commands::AppState>("state")
        .run([shared](CommandContext& context) -> CommandResult { return Body(context, *shared).run(); });
}

}  // namespace quorvelle::calendar
