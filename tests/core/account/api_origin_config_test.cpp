/*
 * Checks how the API origin settings are put together from a JSON file in a folder and from
 * environment variables, and what remains when either holds something unusable. The fixture writes
 * the file into its own temporary folder and hands the variables over as a map, so a test sets
 * them without touching the process environment. Each test then reads the settings and compares
 * the fields and the warnings.
 */
#include "account/api_origin_config.h"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"

namespace quorvelle::account {
namespace {

// The lambda owns the map, so the lookup outlives the argument. An absent name gives nullopt while
// a name with an empty value gives an empty string, which leaves it to the reader to treat the two
// alike.
store::EnvironmentLookup environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto found = values.find(std::string(name));
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}

class ApiOriginConfigTest : public ::testing::Test {
  protected:
    // The stream is a temporary, closed at the end of the statement, so a following read() finds
    // the whole text. Opening it truncates, so a second call replaces the file.
    void write_config(const std::string& text) {
        std::ofstream(temp.path() / "api-origin.json") << text;
    }
    ApiOriginConfig read(std::map<std::string, std::string> env = {}) {
        return read_api_origin_config(environment(std::move(env)), temp.path());
    }
    fakes::TempFolder temp;
};

TEST_F(ApiOriginConfigTest, WithoutFileOrVariablesTheProgramReachesNobody) {
    const ApiOriginConfig config = read();
    // No source names an origin here, so the default applies. Its host ends in .invalid, a
    // top-level domain reserved so that it never resolves, and the port is the https default
    // because the origin gives none.
    EXPECT_EQ(config.origin, "https://api.quorvelle.invalid");
    EXPECT_EQ(config.host, "api.quorvelle.invalid");
    EXPECT_EQ(config.port, 443);
    EXPECT_EQ(config.ca_file, std::nullopt);
    EXPECT_EQ(config.address, std::nullopt);
    EXPECT_TRUE(config.warnings.empty());
    EXPECT_EQ(read_api_origin_config(environment({}), std::nullopt).origin, kDefaultApiOrigin);
}

TEST_F(ApiOriginConfigTest, TheFileNamesTheStandInAndTheVariablesOverrideItKeyByKey) {
    write_config(R"({"origin":"https://api.quorvelle.test:8443","caFile":"/build/ca.pem","address":"127.0.0.1"})");
    const ApiOriginConfig from_file = read();
    EXPECT_EQ(from_file.origin, "https://api.quorvelle.test:8443");
    EXPECT_EQ(from_file.scheme, "https");
    EXPECT_EQ(from_file.host, "api.quorvelle.test");
    EXPECT_EQ(from_file.port, 8443);
    EXPECT_EQ(from_file.ca_file, std::filesystem::path("/build/ca.pem"));
    EXPECT_EQ(from_file.address, "127.0.0.1");
    EXPECT_TRUE(from_file.warnings.empty());

    // The file written above is still in place, so this read mixes both sources. The port shows
    // that a replaced origin is parsed as a whole: it becomes 80, the http default, and the file's
    // 8443 does not linger.
    const ApiOriginConfig overridden = read({{"QUORVELLE_API_ORIGIN", "http://localhost"},
                                             {"QUORVELLE_API_ADDRESS", "::1"},
                                             {"QUORVELLE_API_CA_FILE", ""}});
    EXPECT_EQ(overridden.origin, "http://localhost");
    EXPECT_EQ(overridden.port, 80);
    EXPECT_EQ(overridden.ca_file, std::filesystem::path("/build/ca.pem"));  // an empty variable is unset
    EXPECT_EQ(overridden.address, "::1");
}

TEST_F(ApiOriginConfigTest, OnlyALoopbackAddressMayBeNamed) {
    for (const char* address : {"127.0.0.1", "127.10.20.30", "::1", "0:0:0:0:0:0:0:1"}) {
        EXPECT_TRUE(is_loopback_literal(address)) << address;
    }
    // Being close to loopback is not enough: the IPv4-mapped form, the host name and the shortened
    // two-part form are all refused. The empty string fails the literal check too, and as a
    // variable it leaves the address unset.
    for (const char* address :
         {"10.0.0.1", "192.168.1.1", "8.8.8.8", "0.0.0.0", "::", "::ffff:127.0.0.1", "localhost", "127.1", ""}) {
        EXPECT_FALSE(is_loopback_literal(address)) << address;
        const ApiOriginConfig config = read({{"QUORVELLE_API_ADDRESS", address}});
        EXPECT_EQ(config.address, std::nullopt) << address;
    }
    const ApiOriginConfig public_one = read({{"QUORVELLE_API_ADDRESS", "203.0.113.7"}});
    ASSERT_EQ(public_one.warnings.size(), 1u);
    EXPECT_NE(public_one.warnings[0].find("not a loopback address"), std::string::npos);
}

TEST_F(ApiOriginConfigTest, UnusableValuesAreLeftOutWithAWarning) {
    struct Case {
        std::string file;
        std::map<std::string, std::string> env;
        std::string origin;
        bool ca_file;
        // Counts the warnings of the whole read. A numeric origin costs one and leaves the CA path
        // beside it in use, so one bad key does not discard the others; the last row has a null
        // origin in the file and an unusable variable, and still expects one in all.
        std::size_t warnings;
    };
    const std::vector<Case> cases{
        {"not json", {}, "https://api.quorvelle.invalid", false, 1},
        {"[1]", {}, "https://api.quorvelle.invalid", false, 1},
        {R"({"origin":"https://a/path"})", {}, "https://api.quorvelle.invalid", false, 1},
        {R"({"origin":5,"caFile":"/ca.pem"})", {}, "https://api.quorvelle.invalid", true, 1},
        {R"({"caFile":"relative/ca.pem"})", {}, "https://api.quorvelle.invalid", false, 1},
        {R"({"origin":null})", {{"QUORVELLE_API_ORIGIN", "https://x; script-src *"}}, "https://api.quorvelle.invalid",
         false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_config(c.file);
        const ApiOriginConfig config = read(c.env);
        EXPECT_EQ(config.origin, c.origin);
        EXPECT_EQ(config.ca_file.has_value(), c.ca_file);
        EXPECT_EQ(config.warnings.size(), c.warnings);
    }
}

}  // namespace
}  // namespace quorvelle::account

namespace quorvelle::account {
namespace {

TEST_F(ApiOriginConfigTest, TheDownloadHostsAreTheOriginsHostUnlessTheFileNamesThem) {
    struct Case {
        std::string file;
        std::string domain;
        std::string www;
        std::size_t warnings;
    };
    // The origin's port is not carried into the download hosts, and a named host is lower-cased. A
    // port or a slash makes a name unusable: the third row has one of each, so both hosts fall
    // back to the origin's and two warnings follow. A missing name falls back without a warning.
    const std::vector<Case> cases{
        {R"({"origin":"https://api.quorvelle.test:8443"})", "api.quorvelle.test", "api.quorvelle.test", 0},
        {R"({"origin":"https://api.quorvelle.test","domainHost":"Quorvelle.TEST","wwwHost":"www.quorvelle.test"})",
         "quorvelle.test", "www.quorvelle.test", 0},
        {R"({"origin":"https://api.quorvelle.test","domainHost":"quorvelle.test:443","wwwHost":"a/b"})",
         "api.quorvelle.test", "api.quorvelle.test", 2},
        {R"({"origin":"https://api.quorvelle.test","domainHost":7})", "api.quorvelle.test", "api.quorvelle.test", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_config(c.file);
        const ApiOriginConfig config = read();
        EXPECT_EQ(config.domain_host, c.domain);
        EXPECT_EQ(config.www_host, c.www);
        EXPECT_EQ(config.warnings.size(), c.warnings);
    }
}

}  // namespace
}  // namespace quorvelle::account
