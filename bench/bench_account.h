#pragma once

// What the store benchmarks share: the steps of their to-dos, and an account data space opened in a
// temporary folder and held by the shared state the commands take it from.

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "commands/app_state.h"
#include "migration/restore_journal.h"
#include "model/todo_record.h"
#include "store/storage.h"
#include "store/stored_privacy_layer.h"

namespace quorvelle::bench {

[[noreturn]] inline void fail(std::string_view what) {
    std::fprintf(stderr, "bench: %.*s\n", static_cast<int>(what.size()), what.data());
    std::exit(1);
}

// The steps every bench to-do has: the first done, each with a date.
inline std::vector<model::TodoStep> bench_steps(int todo, int count) {
    std::vector<model::TodoStep> steps;
    for (int s = 0; s < count; ++s) {
        model::TodoStep step;
        step.id = "step-" + std::to_string(todo) + "-" + std::to_string(s);
        step.title = "第" + std::to_string(s + 1) + "步：整理材料并确认细节";
        step.is_done = s == 0;
        step.due_date = "2025-03-10";
        steps.push_back(std::move(step));
    }
    return steps;
}

// No restore is ever pending in a bench's folder, so the journal is never read.
class NoJournal final : public migration::RestoreJournal {
  public:
    [[nodiscard]] std::expected<void, std::string> write_migration_journal(
        const std::filesystem::path&, const migration::Journal&) const override {
        return std::unexpected(std::string("no journal"));
    }
    [[nodiscard]] std::expected<migration::Journal, std::string> replay_migration_journal(
        const std::filesystem::path&) const override {
        return std::unexpected(std::string("no journal"));
    }
    [[nodiscard]] std::expected<void, std::string> rollback_file_changes(
        const std::vector<migration::FileChange>&) const override {
        return std::unexpected(std::string("no journal"));
    }
};

// One folder and one open store for a whole run; `prepare` sees the store before the state holds it.
struct BenchAccount {
    explicit BenchAccount(const std::function<void(store::Store&)>& prepare = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvelle-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            fail("no temporary folder");
        folder = pattern;
        auto opened = store::open_storage(folder, journal);
        if (!opened)
            fail(store::store_error_text(opened.error()));
        if (prepare)
            prepare(*opened);
        auto guard = state->lock_store();
        if (!guard)
            fail(guard.error());
        guard->slot().store = std::move(*opened);
        guard->slot().folder = folder;
        guard->slot().space_id = "5d41402abc4b2a76b9719d911017c592aaf0c9e1e2b7f7d2c3a4b5c6d7e8f901";
    }
    ~BenchAccount() {
        if (auto guard = state->lock_store())
            guard->slot().store.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Runs `work` on the store under the command guard.
    template <class Work>
    void with_store(Work work) {
        auto guard = commands::lock_store_for_command(*state);
        if (!guard)
            fail(guard.error());
        work(guard->store());
    }

    std::filesystem::path folder;
    NoJournal journal;
    std::shared_ptr<commands::AppState> state =
        std::make_shared<commands::AppState>(std::make_shared<store::StoredPrivacyLayer>());
};

}  // namespace quorvelle::bench
