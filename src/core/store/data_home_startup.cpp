/*
 * Decides at start-up which folder is the data home, and hands back that folder or an error that
 * stops the start. prepare_data_home goes through locate_data_home, which settles a half-done move
 * first and reads the pointer afterwards, because the recovery may rewrite it. Where neither the
 * pointer nor the app data folder leads to user data, resolve_data_home searches older places and
 * moves or adopts a single find. What the functions share lives on disk: the marker in a home, and
 * the pointer and move record in the app data folder.
 */
#include "store/data_home_startup.h"

#include <vector>

#include <fmt/core.h>

#include "store/data_files.h"
#include "store/data_folder_cleanup.h"
#include "util/file_checks.h"
#include "util/io_errors.h"
#include "util/private_files.h"
#include "util/result.h"
#include "util/text_files.h"

namespace quorvelle::store {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotADataHome = "所选位置不是Quorvelle数据目录";

fs::path staging_for_recovery(const fs::path& target) {
    auto staging = staging_folder_of(target);
    return staging ? *staging : target / kStagingFolderName;
}

}  // namespace

// The marker is written before the pointer, so the pointer is not switched to a folder that could
// not be marked. If the pointer then fails, the marker stays behind in a folder that had already
// passed is_data_home.
Result<fs::path> adopt_data_home(const fs::path& app_data, const fs::path& folder) {
    if (!is_data_home(folder))
        return std::unexpected(std::string(kNotADataHome));
    if (auto written = write_home_marker(folder); !written)
        return std::unexpected(written.error());
    if (auto written = write_home_pointer(app_data, folder); !written)
        return std::unexpected(written.error());
    return resolved_or_given(folder);
}

Result<std::optional<fs::path>> resolve_data_home(const fs::path& app_data, const fs::path& current,
                                                  const MoveOptions& options) {
    const fs::path parent = app_data.parent_path();
    std::vector<fs::path> candidates{app_data};
    for (std::string_view name :
         {kDefaultDataHomeName, kOlderDataHomesFolderName, kAppDataFolderName, kQaAppDataFolderName})
        candidates.push_back(parent / fs::path(std::string(name)));
    // A read error ends this scan quietly; the folders found up to then, and the fixed names
    // above, still count.
    std::error_code error;
    for (fs::directory_iterator entries(parent, error), end; !error && entries != end;
         entries.increment(error)) {
        const fs::path folder = entries->path();
        if (!util::is_folder_quietly(folder))
            continue;
        if (is_profile_space_id(folder.filename().string()) ||
            util::is_file_quietly(folder / kHomeMarkerName) ||
            util::is_file_quietly(folder / kDatabaseFileName))
            candidates.push_back(folder);
    }
    error.clear();
    for (fs::directory_iterator entries(parent / kOlderDataHomesFolderName, error), end;
         !error && entries != end; entries.increment(error)) {
        if (util::is_folder_quietly(entries->path()))
            candidates.push_back(entries->path());
    }

    std::vector<fs::path> taken;
    for (const fs::path& candidate : candidates) {
        if (!util::exists_quietly(candidate) || same_path(candidate, current) || !is_data_home(candidate))
            continue;
        // One folder can be listed twice, by its fixed name and again by the scan. Counted twice,
        // a single home with data would look like two below and be passed over.
        bool seen = false;
        for (const fs::path& other : taken)
            seen = seen || same_path(candidate, other);
        if (!seen)
            taken.push_back(candidate);
    }
    std::vector<fs::path> with_data;
    for (const fs::path& candidate : taken) {
        if (holds_user_data(candidate))
            with_data.push_back(candidate);
    }
    // With no data there is nothing to take over, and with two or more homes the choice would be a
    // guess; both cases give none, and the caller goes on with its own folder.
    if (with_data.size() != 1)
        return std::nullopt;

    const fs::path& candidate = with_data.front();
    const fs::path home = default_data_home(app_data);
    // The find stays where it is when it already is the default home, or when that home holds user
    // data a move would run into.
    if (same_path(candidate, home) || (util::exists_quietly(home) && holds_user_data(home))) {
        auto adopted = adopt_data_home(app_data, candidate);
        if (!adopted)
            return std::unexpected(adopted.error());
        return *adopted;
    }
    // If the path does not resolve, or the move fails in a way not handled here, the data is
    // adopted where it lies. An abandoned move is reported instead.
    auto resolved = resolve_final_path(candidate);
    if (resolved) {
        auto moved = move_data_home(app_data, *resolved, home, options);
        // With the pointer stuck on the default home, that is where the data is; the next start-up
        // completes the move.
        if (moved || moved.error().kind == MoveErrorKind::PointerNotRestored)
            return home;
        if (moved.error().kind == MoveErrorKind::Abandoned)
            return std::unexpected(std::string(kMoveAbandonedText));
    }
    auto adopted = adopt_data_home(app_data, candidate);
    if (!adopted)
        return std::unexpected(adopted.error());
    return *adopted;
}

// An absent record means there is no move to settle. One that cannot be read or parsed is an
// error, as the two folders of the move are then unknown.
Result<> recover_interrupted_move(const fs::path& app_data) {
    auto text = util::read_whole_file(app_data / kMoveStateName);
    if (!text && text.error() == std::errc::no_such_file_or_directory)
        return {};
    if (!text)
        return std::unexpected(fmt::format("无法读取搬家状态：{}", util::io_error_text(text.error())));
    auto state = parse_move_state(*text);
    if (!state)
        return std::unexpected(fmt::format("搬家状态损坏：{}", state.error()));
    auto pointer = read_home_pointer(app_data);
    if (!pointer)
        return std::unexpected(pointer.error());

    // Example: when `to` is a data home, a pointer naming it completes the move at any stage,
    // while a missing pointer also needs stage Switched. A pointer still naming `from` does not
    // count as complete, so the roll-back below runs if `from` is a data home.
    const bool completed = is_data_home(state->to) && ((*pointer && same_path(**pointer, state->to)) ||
                                                       (!*pointer && state->stage == MoveStage::Switched));
    if (completed) {
        // The missing pointer is written before the old folder is discarded; if that fails, the
        // old folder and the record both stay for the next start.
        if (!*pointer) {
            if (auto written = write_home_pointer(app_data, state->to); !written)
                return std::unexpected(written.error());
        }
        discard_move_target(app_data, state->from);
        (void)remove_path_with_retry(staging_for_recovery(state->to));
        // Cleared last: a start cut short before this line finds the record again and repeats the
        // clean-up.
        clear_move_state(app_data);
        return {};
    }
    if (is_data_home(state->from)) {
        (void)write_home_pointer(app_data, state->from);
        finish_data_home_move(app_data, state->from, state->to, staging_for_recovery(state->to));
        return {};
    }
    // The old folder is gone, so the target may hold the only copy: keep it for the user and drop only
    // the staging folder and the record.
    (void)remove_path_with_retry(staging_for_recovery(state->to));
    clear_move_state(app_data);
    return {};
}

namespace {

Result<fs::path> locate_data_home(const fs::path& app_data, const MoveOptions& options) {
    std::error_code error;
    util::create_private_directories(app_data, error);
    if (error)
        return std::unexpected(util::io_error_text(error));
    if (auto recovered = recover_interrupted_move(app_data); !recovered)
        return std::unexpected(recovered.error());
    auto pointer = read_home_pointer(app_data);
    if (!pointer)
        return std::unexpected(pointer.error());

    if (!*pointer) {
        if (is_data_home(app_data)) {
            if (auto marked = write_home_marker(app_data); !marked)
                return std::unexpected(marked.error());
            if (auto written = write_home_pointer(app_data, app_data); !written)
                return std::unexpected(written.error());
            return app_data;
        }
        const fs::path home = default_data_home(app_data);
        auto resolved = resolve_data_home(app_data, home, options);
        if (!resolved)
            return std::unexpected(resolved.error());
        if (*resolved)
            return **resolved;
        // Nothing was taken over, so a new home is made. The pointer comes last: a start that ends
        // before it finds no pointer next time and runs through these steps again.
        util::create_private_directories(home, error);
        if (error)
            return std::unexpected(util::io_error_text(error));
        if (auto marked = write_home_marker(home); !marked)
            return std::unexpected(marked.error());
        if (auto written = write_home_pointer(app_data, home); !written)
            return std::unexpected(written.error());
        return home;
    }

    const fs::path named = **pointer;
    if (!is_data_home(named))
        return std::unexpected(fmt::format(fmt::runtime(kPointerUnusable), util::display_path(named)));
    if (holds_user_data(named)) {
        (void)write_home_marker(named);
        return named;
    }
    // The named home is valid but has no user data, so older places are searched before settling
    // for it. Passing it as `current` keeps it out of the candidates.
    auto resolved = resolve_data_home(app_data, named, options);
    if (!resolved)
        return std::unexpected(resolved.error());
    if (*resolved)
        return **resolved;
    (void)write_home_marker(named);
    return named;
}

}  // namespace

Result<fs::path> prepare_data_home(const fs::path& app_data, const MoveOptions& options) {
    auto home = locate_data_home(app_data, options);
    if (home) {
        // Folders and files made by earlier versions were open to every local user.
        util::restrict_entry_to_owner(app_data);
        util::restrict_to_owner(*home);
    }
    return home;
}

}  // namespace quorvelle::store
