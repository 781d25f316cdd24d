/*
 * Decides whether one more attachment fits an owner and how large a single file may be, using
 * limits held in an embedded JSON text. That text is parsed once into a shared `Policy`, which the
 * other functions reach through `attachment_policy_init`. For an addition,
 * `check_quota_before_add` gathers the ids referenced by the edited document and, for a to-do, by
 * its other remarks, looks up their stored sizes and hands count and bytes to
 * `check_attachment_quota`. The database is only read here; nothing is stored.
 */
#include "notes/attachment_policy.h"

#include <cstdlib>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "json/reader.h"
#include "notes/attachment_rows.h"
#include "store/storage.h"

namespace quorvelle::notes {

// The adjacent raw literals join into one JSON text without line breaks, so a comma or bracket
// lost at the end of a piece breaks the whole policy. A key that `read_policy` asks for has to be
// present here with the matching type. Extensions are written without a dot.
const std::string_view kAttachmentPolicyJson = R"({"itemLimit":100,"recordLimit":20,"todoBytes":104857600,)"
    R"("noteBytes":209715200,"recordBytes":104857600,"timelineWarningBytes":524288000,"imageBytes":10485760,)"
    R"("fileBytes":26214400,"largeBytes":104857600,)"
    R"("largeExtensions":["psd","psb","ai","fig","xd","sketch","dwg","dxf","step","stp","stl","obj","blend",)"
    R"("zip","7z","rar","tar","gz","bz2","xz","tgz","mp3","wav","m4a","aac","flac","ogg","opus","mp4","webm",)"
    R"("mov","mkv","avi","wmv","mpeg","mpg"],)"
    R"("externalExtensions":["docx","doc","xlsx","xls","pptx","ppt","pdf","txt","md","csv","tsv","json","log",)"
    R"("xml","yaml","yml","rtf","odt","ods","odp","pages","numbers","key","psd","psb","ai","fig","xd","sketch",)"
    R"("dwg","dxf","step","stp","stl","obj","blend","zip","7z","rar","tar","gz","bz2","xz","tgz","png","jpg",)"
    R"("jpeg","webp","gif","bmp","heic","heif","tif","tiff","mp3","wav","m4a","aac","flac","ogg","opus","mp4",)"
    R"("webm","mov","mkv","avi","wmv","mpeg","mpg"],)"
    R"("imageExtensions":["png","jpg","jpeg","jpe","webp","gif","bmp","heic","heif","tif","tiff","avif","svg"]})";

namespace {

constexpr std::string_view kRichNotePrefix = "zq-rich-note-v1:";
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// With exceptions off, a syntax error yields a discarded value, which fails the object test. A
// missing key or a wrong type throws from `at` or `get` and ends in the same abort, so a
// half-filled `Policy` never gets out.
Policy read_policy() {
    const auto root = nlohmann::json::parse(kAttachmentPolicyJson, nullptr, false);
    if (!root.is_object())
        std::abort();
    try {
        Policy policy;
        policy.item_limit = root.at("itemLimit").get<std::uint64_t>();
        policy.record_limit = root.at("recordLimit").get<std::uint64_t>();
        policy.todo_bytes = root.at("todoBytes").get<std::uint64_t>();
        policy.note_bytes = root.at("noteBytes").get<std::uint64_t>();
        policy.record_bytes = root.at("recordBytes").get<std::uint64_t>();
        policy.image_bytes = root.at("imageBytes").get<std::uint64_t>();
        policy.file_bytes = root.at("fileBytes").get<std::uint64_t>();
        policy.large_bytes = root.at("largeBytes").get<std::uint64_t>();
        policy.image_extensions = root.at("imageExtensions").get<std::vector<std::string>>();
        policy.large_extensions = root.at("largeExtensions").get<std::vector<std::string>>();
        policy.external_extensions = root.at("externalExtensions").get<std::vector<std::string>>();
        return policy;
    } catch (const nlohmann::json::exception&) {
        std::abort();
    }
}

// Folds A-Z only and compares other bytes as they are, independent of the locale: "PNG" equals
// "png", while ".png" does not, because the lengths differ.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool listed(const std::vector<std::string>& list, std::string_view extension) {
    for (const std::string& entry : list)
        if (equals_ignoring_ascii_case(entry, extension))
            return true;
    return false;
}

// Compares against the room left instead of adding first, since the unsigned sum would wrap to a
// small number and pass a limit. With a = kMax - 1 and b = 5 the room is 1, so the result is kMax.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

// A node without an `attrs` object, or whose id is missing, empty or not text, adds nothing. Ids
// go into a set, so a picture shown twice counts once.
void take_id(const nlohmann::json& node, std::string_view key, std::unordered_set<std::string>& ids) {
    const auto attrs = node.find("attrs");
    if (attrs == node.end() || !attrs->is_object())
        return;
    const auto id = attrs->find(key);
    if (id != attrs->end() && id->is_string() && !id->get_ref<const std::string&>().empty())
        ids.insert(id->get<std::string>());
}

// The ids of the steps that `steps_json` still lists; text that is not an array lists none.
Result<std::unordered_set<std::string>> live_step_ids(store::Store& store, const std::string& todo_id) {
    std::unordered_set<std::string> ids;
    auto row = first_row(store, "SELECT steps_json FROM todos WHERE id = ?1", {todo_id});
    if (!row)
        return std::unexpected(row.error());
    // A to-do without a row is no error here: it has no live steps, and the quota check goes on.
    if (!*row)
        return ids;
    const auto steps = nlohmann::json::parse((*row)->column_text_view(0), nullptr, false);
    if (!steps.is_array())
        return ids;
    for (const auto& step : steps) {
        if (!step.is_object())
            continue;
        const auto id = step.find("id");
        if (id != step.end() && id->is_string())
            ids.insert(id->get<std::string>());
    }
    return ids;
}

// Adds the remarks of the to-do and its live steps, other than the one being edited.
Result<> add_other_remarks(store::Store& store, const std::string& todo_id, std::string_view step_id,
                           AttachmentRefs& refs) {
    // The edited document is left out by the query because its saved remark may be older than what
    // the caller passes in the context. While step s1 is edited, with saved remarks for the to-do
    // itself, s1, s2 and a removed s3, only those of the to-do and s2 are added.
    auto steps = live_step_ids(store, todo_id);
    if (!steps)
        return std::unexpected(steps.error());
    auto select = prepare_bound(
        store, "SELECT step_id, content FROM todo_local_remark_documents WHERE todo_id = ?1 AND step_id <> ?2",
        {todo_id, step_id});
    if (!select)
        return std::unexpected(select.error());
    while (true) {
        auto row = select->step();
        if (!row)
            return std::unexpected(database_text(row.error()));
        if (!*row)
            return {};
        const std::string step = select->column_text(0);
        // An empty step id marks the remark of the to-do itself, which is counted without a look
        // at the live steps. Remarks left behind by removed steps are skipped, so they use up no
        // quota.
        if (!step.empty() && !steps->contains(step))
            continue;
        AttachmentRefs found = collect_rich_note_refs(select->column_text_view(1));
        // Merging keeps one entry per id, so an attachment used in several remarks of the to-do
        // counts once.
        refs.image_ids.merge(found.image_ids);
        refs.file_ids.merge(found.file_ids);
    }
}

}  // namespace

// The returned reference stays valid until the program's static objects are destroyed. Calls that
// drop the result still force the read, so a broken policy text stops the program there.
const Policy& attachment_policy_init() {
    // A function-local static: the first caller reads, concurrent ones wait for it.
    static const Policy policy = read_policy();
    return policy;
}

std::uint64_t extension_byte_limit(std::string_view extension) {
    const Policy& policy = attachment_policy_init();
    if (extension.empty())
        return policy.file_bytes;
    // The image list is asked first and would win for an extension in both lists. "png" gets
    // 10485760, "PSD" gets 104857600 from the large list, and "pdf" falls through to the general
    // 26214400.
    if (listed(policy.image_extensions, extension))
        return policy.image_bytes;
    if (listed(policy.large_extensions, extension))
        return policy.large_bytes;
    return policy.file_bytes;
}

Result<> check_attachment_quota(std::string_view label, std::uint64_t count_limit, std::uint64_t byte_limit,
                                std::uint64_t count_after, std::uint64_t bytes_after, std::uint64_t count_before,
                                std::uint64_t bytes_before, bool adding, std::uint64_t added_size) {
    attachment_policy_init();
    const std::uint64_t count = adding ? saturating_add(count_after, 1) : count_after;
    const std::uint64_t bytes = adding ? saturating_add(bytes_after, added_size) : bytes_after;
    // Both conditions must hold, so reaching the limit exactly is allowed. Adding to 100 of 100
    // gives 101 and is refused with 100 as the current count, without the new one. Replacing 120
    // by 119 passes though it is above 100; replacing 120 by 121 is refused and reports 120. The
    // count is tested before the bytes, so its refusal wins when both are exceeded.
    if (count > count_limit && count > count_before)
        return std::unexpected(fmt::format("ATTACHMENT_COUNT|{}|{}|{}", label, count_limit,
                                           adding ? count_after : count_before));
    if (bytes > byte_limit && bytes > bytes_before)
        return std::unexpected(fmt::format("ATTACHMENT_TOTAL|{}|{}", label, byte_limit));
    return {};
}

void collect_refs_in_json(const nlohmann::json& value, AttachmentRefs& refs) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (!text.starts_with(kRichNotePrefix))
            return;
        // The prefix is cut off and the rest parsed without exceptions; a damaged document
        // contributes no references instead of failing the caller.
        const auto inner = nlohmann::json::parse(std::string_view(text).substr(kRichNotePrefix.size()), nullptr,
                                                 false);
        if (!inner.is_discarded())
            collect_refs_in_json(inner, refs);
        return;
    }
    if (value.is_array()) {
        for (const auto& element : value)
            collect_refs_in_json(element, refs);
        return;
    }
    if (!value.is_object())
        return;
    if (const auto type = value.find("type"); type != value.end() && type->is_string()) {
        // The node type decides both the attribute read and the set filled. An object such as
        // {"type":"noteImage","attrs":{"attachmentId":"a1"}} puts a1 into the image ids; an id
        // under any other type is ignored.
        if (*type == "noteImage")
            take_id(value, "attachmentId", refs.image_ids);
        else if (*type == "editorFile")
            take_id(value, "fileId", refs.file_ids);
    }
    if (const auto content = value.find("content"); content != value.end())
        collect_refs_in_json(*content, refs);
}

AttachmentRefs collect_rich_note_refs(std::string_view stored) {
    attachment_policy_init();
    AttachmentRefs refs;
    // Wrapping the text as a JSON string sends it through the string branch of the walker, so the
    // prefix test and the parsing exist in one place.
    collect_refs_in_json(nlohmann::json(std::string(stored)), refs);
    return refs;
}

Result<AttachmentContext> read_attachment_context(const nlohmann::json& value) {
    if (!value.is_object())
        return std::unexpected(json::invalid_type(value, json::kExpectMap));
    AttachmentContext context;
    // An absent key keeps the empty default, while a present one must pass the reader, and the
    // first failure is returned. Both names share one loop through a pointer to the list each one
    // fills.
    for (auto [key, list] : {std::pair{"imageIds", &context.image_ids}, std::pair{"fileIds", &context.file_ids}}) {
        const auto member = value.find(key);
        if (member == value.end())
            continue;
        auto ids = json::read_string_list(*member);
        if (!ids)
            return std::unexpected(ids.error());
        *list = std::move(*ids);
    }
    if (const auto member = value.find("timelineRecord"); member != value.end()) {
        auto flag = json::read_bool(*member);
        if (!flag)
            return std::unexpected(flag.error());
        context.timeline_record = *flag;
    }
    return context;
}

Result<std::unordered_map<std::string, std::uint64_t>> load_owner_attachment_sizes(
    store::Store& store, const std::optional<std::string>& note_id, const std::optional<std::string>& todo_id) {
    attachment_policy_init();
    auto select = store.connection().prepare(
        "SELECT id, byte_size FROM editor_files WHERE note_id IS ?1 AND todo_id IS ?2 "
        "UNION ALL SELECT id, byte_size FROM note_attachments WHERE category_id = ?1 "
        "UNION ALL SELECT id, byte_size FROM todo_local_images WHERE todo_id = ?2");
    if (!select)
        return std::unexpected(database_text(select.error()));
    const std::optional<std::string>* params[] = {&note_id, &todo_id};
    for (int index = 1; index <= 2; ++index) {
        const auto& param = *params[index - 1];
        auto bound = param ? select->bind_text(index, *param) : select->bind_null(index);
        if (!bound)
            return std::unexpected(database_text(bound.error()));
    }
    std::unordered_map<std::string, std::uint64_t> sizes;
    while (true) {
        auto row = select->step();
        if (!row)
            return std::unexpected(database_text(row.error()));
        if (!*row)
            return sizes;
        // Clamped before the cast, since a stored -1 would turn into the largest unsigned number
        // and exhaust the byte limit.
        const std::int64_t size = select->column_int64(1);
        sizes.insert_or_assign(select->column_text(0), size < 1 ? 0 : static_cast<std::uint64_t>(size));
    }
}

Result<> check_quota_before_add(store::Store& store, const std::optional<std::string>& note_id,
                                const std::optional<std::string>& todo_id, std::string_view step_id,
                                const AttachmentContext& context, std::uint64_t added_size) {
    // Tested before any database work, on the raw list lengths including duplicates; exactly
    // `kMaxContextIds` still passes.
    if (context.image_ids.size() + context.file_ids.size() > kMaxContextIds)
        return std::unexpected(std::string(kContextTooLong));
    const Policy& policy = attachment_policy_init();
    AttachmentRefs refs;
    refs.image_ids.insert(context.image_ids.begin(), context.image_ids.end());
    refs.file_ids.insert(context.file_ids.begin(), context.file_ids.end());
    if (todo_id) {
        if (auto added = add_other_remarks(store, *todo_id, step_id, refs); !added)
            return added;
    }
    // Starts from the limits of a note. A to-do keeps the item limit but has its own byte limit,
    // and its id takes precedence over `timeline_record`, which matters for notes only.
    std::string_view label = kNoteLabel;
    std::uint64_t count_limit = policy.item_limit;
    std::uint64_t byte_limit = policy.note_bytes;
    if (todo_id) {
        label = kTodoLabel;
        byte_limit = policy.todo_bytes;
    } else if (context.timeline_record) {
        label = kRecordLabel;
        count_limit = policy.record_limit;
        byte_limit = policy.record_bytes;
    }
    auto sizes = load_owner_attachment_sizes(store, note_id, todo_id);
    if (!sizes)
        return std::unexpected(sizes.error());
    // Referenced ids count even when no stored row matches them; such ids add to the count but not
    // to the bytes.
    const std::uint64_t count = refs.image_ids.size() + refs.file_ids.size();
    // The before values are 0 so that adding gets no allowance for an owner already above a limit:
    // any total beyond the limit is refused.
    return check_attachment_quota(label, count_limit, byte_limit, count, stored_bytes(refs, *sizes), 0, 0, true,
                                  added_size);
}

// The sum saturates, so the order in which the unordered sets are walked cannot change the result.
// With ids a and b referenced and only a stored at 10 bytes, the total is 10.
std::uint64_t stored_bytes(const AttachmentRefs& refs, const std::unordered_map<std::string, std::uint64_t>& sizes) {
    std::uint64_t total = 0;
    for (const auto* ids : {&refs.image_ids, &refs.file_ids})
        for (const std::string& id : *ids)
            if (const auto found = sizes.find(id); found != sizes.end())
                total = saturating_add(total, found->second);
    return total;
}

}  // namespace quorvelle::notes
