#pragma once

// Data homes, databases killed mid-write and the folders of one user, for the tests of the data home
// and of the manual move.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fakes/folder_tree.h"
#include "fakes/temp_folder.h"
#include "store/database.h"

namespace quorvelle::store::data_home_fixtures {

namespace fs = std::filesystem;
using fakes::make_tree;
using fakes::read_file;
using fakes::TempFolder;
using fakes::tree_of;
using Tree = std::set<std::string>;

inline const std::string kId(64, 'c');

// A data home with something of every kind the move must carry.
inline void make_data_home(const fs::path& home) {
    make_tree(home,
              {".quorvelle-home=Quorvelle", "tivelark.db=top", "profiles/" + kId + "/tivelark.db=mine",
               "profiles/" + kId + "/.owner=" + kId, "backups/tivelark-20240101.db=b", "logs/diag.log=l",
               "录音/13800000000/a.wav=w", "exports/e.txt=e", "foreign.txt=kept too", "empty/"});
}

// What a data home holds, without the pointer file that only the app data folder keeps.
inline Tree data_of(const fs::path& home) {
    Tree tree = tree_of(home);
    std::erase_if(tree, [](const std::string& entry) { return entry.starts_with("data-home.txt"); });
    return tree;
}

inline bool data_home_entries_gone(const fs::path& folder) {
    for (const char* name :
         {"tivelark.db", "profiles", "backups", "logs", "录音", "exports", ".quorvelle-home"}) {
        if (fs::exists(fs::symlink_status(folder / name)))
            return false;
    }
    return true;
}

// Runs `write` on `database` in a child that, once every statement succeeded, is killed (SIGKILL) with
// the connection open; the file `database` + `leftover` must then hold what the kill left unsettled.
template <class Write>
inline void write_then_die(const fs::path& database, std::string_view leftover, Write write) {
    fs::create_directories(database.parent_path());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto db = Connection::open(database, true);
        if (db && write(*db))
            ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed";
    ASSERT_GT(fs::file_size(fs::path(database.string() + std::string(leftover))), 0u);
}

// Writes `notes` into a table of `database` from a child that is then killed (SIGKILL) with the
// connection open: the first note is checkpointed into the file, the others exist only in its "-wal".
inline void commit_then_die(const fs::path& database, const std::vector<std::string>& notes) {
    write_then_die(database, "-wal", [&](Connection& db) {
        bool ok = db.execute(
                        "PRAGMA journal_mode=WAL;PRAGMA wal_autocheckpoint=0;"
                        "CREATE TABLE IF NOT EXISTS notes(text TEXT)")
                      .has_value();
        for (std::size_t i = 0; ok && i < notes.size(); ++i) {
            ok = db.execute("INSERT INTO notes VALUES ('" + notes[i] + "')").has_value();
            if (ok && i == 0)
                ok = db.execute("PRAGMA wal_checkpoint(TRUNCATE)").has_value();
        }
        return ok;
    });
}

// Commits `notes` in the rollback-journal mode, then dies inside a larger transaction that has already
// written into the file: only its "-journal" can undo those pages.
inline void die_mid_transaction(const fs::path& database, const std::vector<std::string>& notes) {
    write_then_die(database, "-journal", [&](Connection& db) {
        bool ok = db.execute(
                        "PRAGMA journal_mode=DELETE;PRAGMA cache_size=1;"
                        "CREATE TABLE notes(text TEXT)")
                      .has_value();
        for (std::size_t i = 0; ok && i < notes.size(); ++i)
            ok = db.execute("INSERT INTO notes VALUES ('" + notes[i] + "')").has_value();
        return ok && db.execute(
                           "BEGIN;INSERT INTO notes SELECT hex(randomblob(400)) FROM "
                           "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200) "
                           "SELECT i FROM n)")
                         .has_value();
    });
}

// The notes a database holds, read as a later run would; "<unreadable: …>" when it cannot be read.
inline std::vector<std::string> notes_in(const fs::path& database) {
    auto db = Connection::open(database, false);
    if (!db)
        return {"<unreadable: " + db.error() + ">"};
    auto rows = db->prepare("SELECT text FROM notes ORDER BY rowid");
    if (!rows)
        return {"<unreadable: " + rows.error() + ">"};
    std::vector<std::string> notes;
    while (true) {
        auto row = rows->step();
        if (!row)
            return {"<unreadable: " + row.error() + ">"};
        if (!*row)
            return notes;
        notes.push_back(rows->column_text(0));
    }
}

inline const std::vector<std::string> kNotes = {"checkpointed", "only in the wal", "also only in the wal"};

// The layout of one user: the XDG data home with the app data folder in it, and another disk.
struct Layout {
    TempFolder temp;
    fs::path xdg = temp / "share";
    fs::path app_data = xdg / "cn.tivelark.desktop";
    fs::path default_home = xdg / "Quorvelle";
    fs::path elsewhere = temp / "disk";
    Layout() {
        fs::create_directories(app_data);
        fs::create_directories(elsewhere);
    }
    [[nodiscard]] std::string pointer() const { return read_file(app_data / "data-home.txt"); }
};

}  // namespace quorvelle::store::data_home_fixtures
