#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The names of the app data folder, of a data home and of a profile folder, each written once. What a
// move carries, what the copy leaves behind, what the clean-ups remove and which files make up an
// account's database are drawn from the one table `kDataHomeLayout` below, so that a new entry is
// added in one place.

namespace quorvelle::store {

namespace layout_detail {

// `A` followed by `B`, kept for the program's life so that the result can be a name of its own.
template <const std::string_view& A, const std::string_view& B>
struct Joined {
    static constexpr auto text = [] {
        std::array<char, A.size() + B.size()> joined{};
        std::size_t at = 0;
        for (char c : A)
            joined[at++] = c;
        for (char c : B)
            joined[at++] = c;
        return joined;
    }();
    static constexpr std::string_view value{text.data(), text.size()};
};

}  // namespace layout_detail

// The application identifier: the name of the app data folder and of its roaming twin.
inline constexpr std::string_view kAppDataFolderName = "cn.tivelark.desktop";
// The app data folder of the test build, beside this program's own.
inline constexpr std::string_view kQaAppDataFolderName = "cn.tivelark.desktop.qa";
// The default data home beside the app data folder, and the folder older versions kept homes in.
inline constexpr std::string_view kDefaultDataHomeName = "Quorvelle";
inline constexpr std::string_view kOlderDataHomesFolderName = "Quorvelle数据";

// In the app data folder: the pointer to the data home, the record of a running move and the folder of
// the placeholder store a manual move opens.
inline constexpr std::string_view kHomePointerName = "data-home.txt";
inline constexpr std::string_view kMoveStateName = "data-home-move.json";
inline constexpr std::string_view kRelocateHoldName = "relocate-hold-locked";
// The device files of the app data folder that a restore may replace, and so the only targets a crash
// journal may name.
inline constexpr std::array<std::string_view, 4> kRestorableDeviceFiles = {
    "calendar-fixed.json", "calendar-bottom.json", "calendar-bounds.json", "shortcuts.json"};
// Beside a move's target: the staging copy.
inline constexpr std::string_view kStagingFolderName = ".quorvelle-moving";

// The marker of a data home and its text.
inline constexpr std::string_view kHomeMarkerName = ".quorvelle-home";
inline constexpr std::string_view kHomeMarkerText = "Quorvelle";

// The database of a data folder and its side files.
inline constexpr std::string_view kDatabaseFileName = "tivelark.db";
inline constexpr std::string_view kWalSuffix = "-wal";
inline constexpr std::string_view kSharedMemorySuffix = "-shm";
inline constexpr std::string_view kJournalSuffix = "-journal";
inline constexpr std::string_view kDatabaseWalName =
    layout_detail::Joined<kDatabaseFileName, kWalSuffix>::value;
inline constexpr std::string_view kDatabaseSharedMemoryName =
    layout_detail::Joined<kDatabaseFileName, kSharedMemorySuffix>::value;
inline constexpr std::string_view kDatabaseJournalName =
    layout_detail::Joined<kDatabaseFileName, kJournalSuffix>::value;
inline constexpr std::string_view kSideFileSeparator = "-";
// Every side file of the database, those SQLite makes and any other, begins so.
inline constexpr std::string_view kDatabaseSidePrefix =
    layout_detail::Joined<kDatabaseFileName, kSideFileSeparator>::value;
inline constexpr std::array<std::string_view, 3> kDatabaseSideSuffixes = {kWalSuffix, kSharedMemorySuffix,
                                                                          kJournalSuffix};
// The side files that may hold commits the main file does not have yet.
inline constexpr std::array<std::string_view, 2> kDatabaseLogSuffixes = {kWalSuffix, kJournalSuffix};
// An unfinished restore and the earlier databases a restore keeps.
inline constexpr std::string_view kRestoreMarkerName = "migration-pending.sealed";
inline constexpr std::string_view kRestoreRecordsName = "restore-records";

// The folders of a data home; "backups", "logs", "recovery", "uploads" and the recordings also lie in
// each profile folder.
inline constexpr std::string_view kProfilesFolderName = "profiles";
inline constexpr std::string_view kProfileLocationsFolderName = "profile-locations";
inline constexpr std::string_view kBackupsFolderName = "backups";
inline constexpr std::string_view kExportsFolderName = "exports";
inline constexpr std::string_view kLogsFolderName = "logs";
inline constexpr std::string_view kUpdatesFolderName = "updates";
inline constexpr std::string_view kRecoveryFolderName = "recovery";
// The placeholder store that is open while no account data space is.
inline constexpr std::string_view kSessionLockedName = "session-locked";
inline constexpr std::string_view kUploadsFolderName = "uploads";
inline constexpr std::string_view kRecordingsFolderName = "录音";
inline constexpr std::string_view kOlderRecordingsFolderName = "recordings";

// The session markers of the set-up.
inline constexpr std::string_view kSessionActiveName = "session-active";
inline constexpr std::string_view kUpgradePendingName = "upgrade-pending";
inline constexpr std::string_view kForceRevealOnceName = "force-reveal-once";

// The markers of a profile folder: its data-space id, the health check's quarantine, the claims taken.
inline constexpr std::string_view kOwnerMarkerName = ".owner";
inline constexpr std::string_view kRecoveryRequiredName = ".recovery-required";
inline constexpr std::string_view kAccountDataRecoveredName = ".account-data-recovered";
inline constexpr std::string_view kAccountDataRecoveryDismissedName = ".account-data-recovery-dismissed";
inline constexpr std::string_view kClaimedLegacyName = ".claimed-legacy";
inline constexpr std::string_view kQaDataMigratedName = ".qa-data-migrated";
// The markers of a data home naming the account that owns or claims its older data.
inline constexpr std::string_view kLegacyDataOwnerName = ".legacy-data-owner";
inline constexpr std::string_view kLegacyDataClaimName = ".legacy-data-claim";
inline constexpr std::string_view kQaDataOwnerName = ".qa-data-owner";
inline constexpr std::string_view kQaDataClaimName = ".qa-data-claim";
inline constexpr std::string_view kAccountDataRecoveryClaimName = ".account-data-recovery-claim";
// The markers above and those to come begin so; a copy that loses one stops.
inline constexpr std::array<std::string_view, 3> kMarkerPrefixes = {".legacy-", ".qa-", ".account-"};

// What the program does with an entry; an entry may take several parts.
enum LayoutPart : unsigned {
    // An entry of a data home: a move carries it, a target holding one is no empty folder, and a given
    // up home loses these entries in table order (the marker last, so that it stays a data home until
    // then).
    kHomeEntry = 1u << 0,
    // A file the tree copy may not leave behind: a failure to copy it stops the move.
    kStopsCopy = 1u << 1,
    // Left behind by the tree copy, by exact name.
    kSkippedByCopy = 1u << 2,
    // A web-view profile folder (ASCII case ignored): left behind by the copy, removed by the full
    // clean-up.
    kWebViewCache = 1u << 3,
    // A lock file (ASCII case ignored): left behind by the copy.
    kLockFile = 1u << 4,
    // Removed from a profile folder by its clean-up.
    kProfileCleanup = 1u << 5,
    // Removed from a data folder by the full clean-up, besides the web-view folders and "profiles".
    kFullCleanup = 1u << 6,
    // Removed from a data folder by every clean-up (ASCII case ignored).
    kEveryCleanup = 1u << 7,
    // A file of an account's database, quarantined together when it is damaged.
    kDatabaseFile = 1u << 8,
};

struct LayoutEntry {
    std::string_view name;
    unsigned parts;
};

inline constexpr auto kDataHomeLayout = std::to_array<LayoutEntry>({
    {kDatabaseFileName, kHomeEntry | kStopsCopy | kProfileCleanup | kFullCleanup | kDatabaseFile},
    {kDatabaseWalName, kHomeEntry | kDatabaseFile},
    {kDatabaseSharedMemoryName, kHomeEntry | kDatabaseFile},
    {kProfilesFolderName, kHomeEntry | kStopsCopy},
    {kProfileLocationsFolderName, kHomeEntry | kStopsCopy},
    {kBackupsFolderName, kHomeEntry | kStopsCopy | kProfileCleanup | kFullCleanup},
    {kExportsFolderName, kHomeEntry | kStopsCopy},
    {kLogsFolderName, kHomeEntry | kStopsCopy | kProfileCleanup | kFullCleanup},
    {kUpdatesFolderName, kHomeEntry | kStopsCopy | kFullCleanup},
    {kRecoveryFolderName, kHomeEntry | kStopsCopy | kProfileCleanup | kFullCleanup},
    {kSessionLockedName, kHomeEntry | kSkippedByCopy | kFullCleanup},
    {kUploadsFolderName, kHomeEntry | kStopsCopy | kProfileCleanup | kFullCleanup},
    {kRecordingsFolderName, kHomeEntry | kStopsCopy | kProfileCleanup | kFullCleanup},
    {kHomeMarkerName, kHomeEntry | kStopsCopy},
    {kOlderRecordingsFolderName, kProfileCleanup | kFullCleanup},
    {kOwnerMarkerName, kStopsCopy},
    {kAccountDataRecoveredName, kProfileCleanup},
    {kAccountDataRecoveryDismissedName, kProfileCleanup},
    {kRecoveryRequiredName, kProfileCleanup},
    {kSessionActiveName, kEveryCleanup},
    {kUpgradePendingName, kEveryCleanup},
    {kForceRevealOnceName, kEveryCleanup},
    {kHomePointerName, kSkippedByCopy},
    {kMoveStateName, kSkippedByCopy},
    {kStagingFolderName, kSkippedByCopy},
    {kRelocateHoldName, kSkippedByCopy},
    {"ebwebview", kWebViewCache},
    {"webview2", kWebViewCache},
    {"webview", kWebViewCache},
    {"cache", kWebViewCache | kEveryCleanup},
    {"code cache", kWebViewCache | kEveryCleanup},
    {"gpucache", kWebViewCache | kEveryCleanup},
    {"grshadercache", kWebViewCache},
    {"shadercache", kWebViewCache},
    {"dawncache", kWebViewCache},
    {"dawnwebgpucache", kWebViewCache},
    {"dawngraphitecache", kWebViewCache},
    {"local storage", kWebViewCache},
    {"session storage", kWebViewCache},
    {"indexeddb", kWebViewCache},
    {"service worker", kWebViewCache},
    {"extension state", kWebViewCache},
    {"crashpad", kWebViewCache | kEveryCleanup},
    {"blob_storage", kWebViewCache},
    {"databases", kWebViewCache},
    {"shared_proto_db", kWebViewCache},
    {"videodecodestats", kWebViewCache},
    {"webstorage", kWebViewCache},
    {"network", kWebViewCache},
    {"cookies", kWebViewCache},
    {"preferences", kWebViewCache},
    {"secure preferences", kWebViewCache},
    {"local state", kWebViewCache},
    {"lock", kLockFile},
    {"lockfile", kLockFile},
});

// The names of the entries taking any of `parts`, in table order.
template <unsigned Parts>
inline constexpr auto kEntriesWith = [] {
    constexpr std::size_t count = [] {
        std::size_t n = 0;
        for (const LayoutEntry& entry : kDataHomeLayout)
            n += (entry.parts & Parts) != 0 ? 1 : 0;
        return n;
    }();
    std::array<std::string_view, count> names{};
    std::size_t at = 0;
    for (const LayoutEntry& entry : kDataHomeLayout) {
        if ((entry.parts & Parts) != 0)
            names[at++] = entry.name;
    }
    return names;
}();

// What a move carries and a given-up home loses, in the order they are removed.
inline constexpr auto kDataHomeEntries = kEntriesWith<kHomeEntry>;
static_assert(kDataHomeEntries.back() == kHomeMarkerName,
              "a home being cleared stays one until its marker goes");
// The files whose loss would leave a copied data folder incomplete (besides `kMarkerPrefixes`).
inline constexpr auto kCopyStoppingNames = kEntriesWith<kStopsCopy>;
// What the tree copy leaves behind: these names exactly, the others with ASCII case ignored, and the
// database side files (`kDatabaseSideSuffixes`) at every depth.
inline constexpr auto kCopySkippedNames = kEntriesWith<kSkippedByCopy>;
inline constexpr auto kCopySkippedNamesIgnoringCase = kEntriesWith<kWebViewCache | kLockFile>;
// The web-view profile folders a data folder may hold (ASCII case ignored).
inline constexpr auto kWebViewCacheNames = kEntriesWith<kWebViewCache>;
// What the clean-ups remove: from a profile folder (with every `kDatabaseSidePrefix` file), from a
// data folder in full mode (with the web-view folders and every `kDatabaseSidePrefix` file), from a
// data folder in every mode (ASCII case ignored).
inline constexpr auto kProfileCleanupNames = kEntriesWith<kProfileCleanup>;
inline constexpr auto kFullCleanupNames = kEntriesWith<kFullCleanup>;
inline constexpr auto kEveryCleanupNames = kEntriesWith<kEveryCleanup>;
// The files of an account's database.
inline constexpr auto kDatabaseFileNames = kEntriesWith<kDatabaseFile>;

}  // namespace quorvelle::store
