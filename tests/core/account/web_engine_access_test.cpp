/*
 * Checks how an API origin with its own address and root certificate is turned into a host mapping
 * rule, and which server certificates are accepted for it. The certificate tests generate files in
 * a temporary folder, read them back as text and pass them as the presented chain. Acceptance
 * depends on scheme, host, port and root together, so the refusals start from a configuration that
 * is known to accept a good leaf and change what is asked or configured.
 */
#include "account/web_engine_access.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fakes/loopback_peers.h"
#include "fakes/temp_folder.h"

namespace quorvelle::account {
namespace {

// A file that cannot be opened gives an empty string, not an error, so a wrong path does not stop
// the test here.
std::string read_text(const std::filesystem::path& file) {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

ApiOriginConfig stand_in(std::optional<std::filesystem::path> ca_file, std::optional<std::string> address) {
    ApiOriginConfig config;
    config.origin = "https://api.stand-in.test:8443";
    config.host = "api.stand-in.test";
    config.port = 8443;
    config.ca_file = std::move(ca_file);
    config.address = std::move(address);
    return config;
}

TEST(WebEngineAccess, HostRulesPinOnlyAConfiguredAddress) {
    EXPECT_EQ(engine_host_rules(stand_in(std::nullopt, "127.0.0.1")), "MAP api.stand-in.test 127.0.0.1");
    EXPECT_EQ(engine_host_rules(stand_in(std::nullopt, "::1")), "MAP api.stand-in.test [::1]");
    EXPECT_EQ(engine_host_rules(stand_in(std::nullopt, std::nullopt)), "");
    EXPECT_EQ(engine_host_rules(ApiOriginConfig{}), "");
}

// GoogleTest builds a new fixture for each test, so certificates are generated afresh. The folder
// must stay the first member: the others write below its path while they are initialised, and it
// is destroyed after them.
class ApiCertificate : public ::testing::Test {
  protected:
    fakes::TempFolder temp;
    fakes::TestCertificates ours = fakes::make_test_certificates(temp.path() / "ours", {"api.stand-in.test"});
    fakes::TestCertificates other =
        fakes::make_test_certificates(temp.path() / "other", {"api.stand-in.test"});
    fakes::TestCertificates elsewhere =
        fakes::make_test_certificates(temp.path() / "elsewhere", {"elsewhere.test"});
};

TEST_F(ApiCertificate, OnlyAChainOfTheConfiguredRootForTheApiHostIsAccepted) {
    const ApiOriginConfig config = stand_in(ours.ca_file, "127.0.0.1");
    const std::string leaf = read_text(ours.cert_file);
    const std::string root = read_text(ours.ca_file);
    EXPECT_TRUE(accepts_api_certificate(config, "api.stand-in.test", 8443, {leaf}));
    // Host names compare without regard to case, and a chain that also carries the root is as good
    // as the leaf alone.
    EXPECT_TRUE(accepts_api_certificate(config, "API.Stand-In.test", 8443, {leaf, root}));

    struct Case {
        const char* what;
        std::string host;
        std::uint16_t port;
        std::vector<std::string> chain;
    };
    const std::vector<Case> refused{
        {"another authority's certificate", "api.stand-in.test", 8443, {read_text(other.cert_file)}},
        {"another authority's certificate with that authority",
         "api.stand-in.test",
         8443,
         {read_text(other.cert_file), read_text(other.ca_file)}},
        {"a self-signed certificate", "api.stand-in.test", 8443, {read_text(ours.self_signed_cert_file)}},
        {"our authority's certificate for another name",
         "api.stand-in.test",
         8443,
         {read_text(elsewhere.cert_file)}},
        {"another host", "other.stand-in.test", 8443, {leaf}},
        {"another port", "api.stand-in.test", 443, {leaf}},
        {"no chain", "api.stand-in.test", 8443, {}},
        {"a chain that is not PEM", "api.stand-in.test", 8443, {"not a certificate"}},
    };
    for (const Case& each : refused)
        EXPECT_FALSE(accepts_api_certificate(config, each.host, each.port, each.chain)) << each.what;
}

TEST_F(ApiCertificate, NothingIsAcceptedWithoutAUsableRoot) {
    const std::string leaf = read_text(ours.cert_file);
    EXPECT_FALSE(
        accepts_api_certificate(stand_in(std::nullopt, "127.0.0.1"), "api.stand-in.test", 8443, {leaf}));
    EXPECT_FALSE(accepts_api_certificate(stand_in(temp.path() / "missing.pem", std::nullopt),
                                         "api.stand-in.test", 8443, {leaf}));
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next call reads the file.
    std::ofstream(temp.path() / "empty.pem") << "no certificates here\n";
    EXPECT_FALSE(accepts_api_certificate(stand_in(temp.path() / "empty.pem", std::nullopt),
                                         "api.stand-in.test", 8443, {leaf}));
    ApiOriginConfig plain = stand_in(ours.ca_file, "127.0.0.1");
    // Root, host, port and leaf are the ones accepted in the test above; the scheme alone causes
    // the refusal.
    plain.scheme = "http";
    EXPECT_FALSE(accepts_api_certificate(plain, "api.stand-in.test", 8443, {leaf}));
}

}  // namespace
}  // namespace quorvelle::account
