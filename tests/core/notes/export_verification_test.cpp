/*
 * Checks when an export is refused because of the privacy lock. Each case starts from an empty
 * privacy state, arranges a lock, a verification deadline or both, and compares the verdict with
 * the expected one. Any single sign of a configured lock among those listed is enough to refuse,
 * and a deadline still ahead lifts the refusal.
 */
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "notes/image_reads.h"
#include "privacy/privacy_state.h"

namespace quorvelle::notes {
namespace {

using std::chrono::steady_clock;

struct VerificationCase {
    std::string name;
    // Receives a fresh empty state and changes only the fields its case is about.
    std::function<void(privacy::PrivacyLockState&)> arrange;
    bool allowed;
};

TEST(ExportVerificationTest, RefusesWhileTheLockIsConfiguredAndNotVerifiedForAnExport) {
    const auto running = [](privacy::PrivacyLockState& state) {
        // Verification is stored as the moment it ends, so five minutes ahead means still valid.
        // The steady clock keeps changes to the system time from moving that moment.
        state.export_verification = steady_clock::now() + std::chrono::minutes(5);
    };
    // Without a lock the deadline plays no part, so a stale one is still allowed. With a password
    // set, a deadline one second in the past refuses just as a missing one does.
    const std::vector<VerificationCase> cases = {
        {"no lock at all", [](auto&) {}, true},
        {"no lock, a stale verification", [](auto& s) { s.export_verification = steady_clock::now(); }, true},
        {"a password set, nothing protected", [](auto& s) { s.config.verifier = "c2VhbGVk"; }, false},
        {"a protected note", [](auto& s) { s.config.protected_notes = {"n1"}; }, false},
        {"a protected group", [](auto& s) { s.config.protected_groups = {"g1"}; }, false},
        {"every note protected", [](auto& s) { s.config.all_notes = true; }, false},
        {"a sealed older-list note", [](auto& s) { s.config.legacy_notes = {{"l1", "n1"}}; }, false},
        {"a password set and verified",
         [&](auto& s) {
             s.config.verifier = "c2VhbGVk";
             running(s);
         },
         true},
        {"a password set, the verification over",
         [](auto& s) {
             s.config.verifier = "c2VhbGVk";
             s.export_verification = steady_clock::now() - std::chrono::seconds(1);
         },
         false},
        {"a protected note and verified",
         [&](auto& s) {
             s.config.protected_notes = {"n1"};
             running(s);
         },
         true},
    };
    for (const VerificationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew in each round so that one case's lock cannot leak into the next.
        privacy::PrivacyLockState state = privacy::empty_privacy_state();
        c.arrange(state);
        const Result<> checked = require_privacy_export_verification(state);
        EXPECT_EQ(checked.has_value(), c.allowed);
        // A refusal must carry exactly this text; the guard is needed because an allowed result
        // holds no error to read.
        if (!checked) {
            EXPECT_EQ(checked.error(), std::string(kExportVerificationNeeded));
        }
    }
}

}  // namespace
}  // namespace quorvelle::notes
