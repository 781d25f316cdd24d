/*
 * Runs transform_cloud_history_payloads on a database file and compares its rows afterwards with
 * what went in. SetUp makes the two tables, put_version and put_part fill them, and versions and
 * parts read them back as maps from key to payload. The sealing in the tests uses the same privacy
 * object that is handed to the transform, so both sides share one key and differ only if their
 * purpose texts do. Rows must be inserted before the transform is called.
 */
#include "backup/cloud_history_payloads.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "fakes/sealing_privacy.h"
#include "fakes/temp_folder.h"
#include "privacy/private_codec.h"

namespace quorvelle::backup {
namespace {

class CloudHistoryPayloadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = store::Connection::open(temp.path() / "history.db");
        ASSERT_TRUE(opened.has_value());
        connection = std::move(*opened);
        // put_version inserts without naming columns, so the number and order of the columns here
        // must fit its six values.
        ASSERT_TRUE(connection
                        .execute("CREATE TABLE cloud_versions (version TEXT PRIMARY KEY, kind TEXT NOT NULL, "
                                 "entity_id TEXT NOT NULL, created_at TEXT NOT NULL, payload TEXT NOT NULL, "
                                 "protected INTEGER NOT NULL DEFAULT 0);"
                                 "CREATE TABLE cloud_version_parts (key TEXT PRIMARY KEY, payload TEXT NOT NULL);")
                        .has_value());
    }

    // The statement must take the key as ?1 and the payload as ?2. A failed ASSERT leaves this
    // helper but not the test that called it.
    void put(const std::string& sql, const std::string& key, const std::string& payload) {
        auto insert = connection.prepare(sql);
        ASSERT_TRUE(insert.has_value());
        ASSERT_TRUE(insert->bind_text(1, key).has_value());
        ASSERT_TRUE(insert->bind_text(2, payload).has_value());
        ASSERT_TRUE(insert->step().has_value());
    }
    void put_version(const std::string& version, const std::string& payload) {
        put("INSERT INTO cloud_versions VALUES(?1,'note','n1','2026-01-01',?2,0)", version, payload);
    }
    void put_part(const std::string& key, const std::string& payload) {
        put("INSERT INTO cloud_version_parts VALUES(?1,?2)", key, payload);
    }
    // ASSERT macros need a void function, so a failed sealing is reported through EXPECT and
    // yields an empty string.
    std::string sealed(const std::string& text, const std::string& purpose) {
        auto out = privacy.codec().protect_private_text(text, purpose);
        EXPECT_TRUE(out.has_value());
        return out.value_or("");
    }
    std::map<std::string, std::string> payloads(const std::string& sql) {
        std::map<std::string, std::string> rows;
        auto select = connection.prepare(sql);
        EXPECT_TRUE(select.has_value());
        // A step that fails ends the loop like the last row does, because value_or turns its error
        // into false.
        while (select && select->step().value_or(false))
            rows[select->column_text(0)] = select->column_text(1);
        return rows;
    }
    std::map<std::string, std::string> versions() { return payloads("SELECT version,payload FROM cloud_versions"); }
    std::map<std::string, std::string> parts() { return payloads("SELECT key,payload FROM cloud_version_parts"); }

    fakes::TempFolder temp;
    // Its initialiser reads temp.path(), so temp has to be declared above it.
    fakes::SealingPrivacy privacy{temp.path() / "key"};
    store::Connection connection;
};

TEST_F(CloudHistoryPayloadsTest, OpensEachTableUnderItsOwnPurposeAndLeavesPlainPayloads) {
    // The purpose ends in the row's own key: version "v1" is sealed under "sync:version:v1", part
    // "p1" under "sync:history-part:p1".
    put_version("v1", sealed(R"({"title":"私密"})", "sync:version:v1"));
    put_version("v2", "plain version");
    put_part("p1", sealed("part body", "sync:history-part:p1"));

    ASSERT_TRUE(transform_cloud_history_payloads(connection, privacy, PayloadSealing::open).has_value());

    EXPECT_EQ(versions(), (std::map<std::string, std::string>{{"v1", R"({"title":"私密"})"}, {"v2", "plain version"}}));
    EXPECT_EQ(parts(), (std::map<std::string, std::string>{{"p1", "part body"}}));
}

TEST_F(CloudHistoryPayloadsTest, SealsUnderThePurposesTheOpeningExpects) {
    put_version("v1", "version body");
    put_part("p1", "part body");

    ASSERT_TRUE(transform_cloud_history_payloads(connection, privacy, PayloadSealing::seal).has_value());
    for (const auto& [key, payload] : versions()) {
        EXPECT_TRUE(privacy::is_sealed_text(payload));
        EXPECT_EQ(privacy.codec().unseal_private_text(payload, "sync:version:" + key), "version body");
    }
    for (const auto& [key, payload] : parts()) {
        EXPECT_TRUE(privacy::is_sealed_text(payload));
        EXPECT_EQ(privacy.codec().unseal_private_text(payload, "sync:history-part:" + key), "part body");
    }
}

// A payload sealed under another purpose (a part moved to another key) stops the rewrite with the
// privacy text instead of writing anything unreadable.
TEST_F(CloudHistoryPayloadsTest, StopsAtAPayloadThatDoesNotOpen) {
    // Sealed for the key "other" but stored as "p1", so the purpose built from the row does not
    // match.
    const std::string moved = sealed("part body", "sync:history-part:other");
    put_part("p1", moved);

    auto done = transform_cloud_history_payloads(connection, privacy, PayloadSealing::open);
    ASSERT_FALSE(done.has_value());
    EXPECT_FALSE(done.error().empty());
    EXPECT_EQ(parts().at("p1"), moved);
}

}  // namespace
}  // namespace quorvelle::backup
