/*
 * Checks how addresses for the API host are found: by the system lookup first, then by encrypted
 * DNS through two HTTPS resolvers that answer in JSON. The first tests give answers and addresses
 * straight to the parser and the address filter. The Recovery tests run the whole path against two
 * scripted servers on loopback, asked in a fixed order. A fake clock ages the cache while
 * deadlines run in real time, and the query counts tell a cached result from a fresh one.
 */
#include "account/auth_dns.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "fakes/loopback_peers.h"
#include "fakes/temp_folder.h"

namespace quorvelle::account {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kHost = "api.quorvelle.test";

// Builds an answer that passes the checks on its header and question. The records are plain json,
// so that a row can hand over something that is not a list.
json answer(int type, json records, json extra = json::object()) {
    json body = {{"Status", 0},
                 {"TC", false},
                 {"Question", json::array({{{"name", std::string(kHost) + "."}, {"type", type}}})},
                 {"Answer", std::move(records)}};
    // Replaces whole top-level members, so a row can swap the question or set TC without building
    // the rest again.
    body.update(extra);
    return body;
}

// The TTL is json and not an unsigned number, so that a negative one can be put in.
json record(const std::string& name, int type, const std::string& data, json ttl = 60) {
    return {{"name", name}, {"type", type}, {"TTL", ttl}, {"data", data}};
}

TEST(ReadDnsJsonAnswer, RefusesWhatCannotBeTheApiHost) {
    struct Case {
        const char* name;
        json body;
        int type;
        std::string error;
    };
    // Each error text shows which check stopped the answer, so a row has to pass the checks before
    // it. A missing TC counts as a failure, not as false. A question given as a bare object is
    // read like a list of one: the other-name row fails on the name, not on the form. The alias
    // loop closes only if case and the trailing dot are ignored, and the empty alias is a lone
    // dot.
    const Case cases[] = {
        {"truncated", answer(1, json::array(), {{"TC", true}}), 1, "DNS error or truncated answer"},
        {"TC missing", [] { json b = answer(1, json::array()); b.erase("TC"); return b; }(), 1,
         "DNS error or truncated answer"},
        {"Status 2", answer(1, json::array(), {{"Status", 2}}), 1, "DNS error or truncated answer"},
        {"two questions",
         answer(1, json::array(), {{"Question", json::array({{{"name", kHost}, {"type", 1}}, {{"name", kHost}, {"type", 1}}})}}),
         1, "invalid DNS question"},
        {"other name", answer(1, json::array(), {{"Question", {{"name", "evil.example"}, {"type", 1}}}}), 1,
         "DNS question mismatch"},
        {"other type", answer(1, json::array()), 28, "DNS question mismatch"},
        {"answer not a list", answer(1, json::object()), 1, "invalid DNS answer"},
        {"private address", answer(1, json::array({record(kHost, 1, "10.1.2.3")})), 1,
         "non-public or mismatched DNS address"},
        {"loopback address", answer(1, json::array({record(kHost, 1, "127.0.0.1")})), 1,
         "non-public or mismatched DNS address"},
        {"IPv6 in an A answer", answer(1, json::array({record(kHost, 1, "2606:4700::1111")})), 1,
         "non-public or mismatched DNS address"},
        {"documentation IPv6", answer(28, json::array({record(kHost, 28, "2001:db8::1")}), {{"Question", {{"name", kHost}, {"type", 28}}}}),
         28, "non-public or mismatched DNS address"},
        {"not an address", answer(1, json::array({record(kHost, 1, "example.com")})), 1, "invalid DNS address"},
        {"signed TTL", answer(1, json::array({record(kHost, 1, "93.184.216.34", -1)})), 1, "invalid DNS TTL"},
        {"alias loop",
         answer(1, json::array({record(kHost, 5, "a.example."), record("a.example", 5, "API.quorvelle.test.")})), 1,
         "invalid DNS alias chain"},
        {"empty alias", answer(1, json::array({record(kHost, 5, ".")})), 1, "invalid DNS alias chain"},
        {"alias without text", answer(1, json::array({{{"name", kHost}, {"type", 5}, {"TTL", 1}, {"data", 5}}})), 1,
         "invalid DNS alias"},
    };
    for (const Case& c : cases) {
        auto read = read_dns_json_answer(c.body, kHost, c.type);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error(), c.error) << c.name;
    }
    json many = json::array();
    // The records belong to another name and would be skipped, so the count covers the whole list
    // and not just the matches.
    for (int i = 0; i < 65; ++i)
        many.push_back(record("other.example", 1, "93.184.216.34"));
    auto too_many = read_dns_json_answer(answer(1, many), kHost, 1);
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error(), "too many DNS records");
}

TEST(ReadDnsJsonAnswer, FollowsAliasesAndKeepsTheSmallestTtl) {
    // Traced from the host: its alias leads to edge.example with TTL 120, then to node.example
    // with 90, whose addresses have 600, 600 and 45. The smallest is 45, the repeated address is
    // kept once, and the others stay in the order they came. The private address does no harm
    // because its name is not on the chain.
    const json body = answer(1, json::array({
                                    record("other.example", 1, "10.0.0.1"),  // another name: skipped
                                    record("API.Quorvelle.Test.", 5, "edge.example.", 120),
                                    record("edge.example", 5, "node.example", 90),
                                    record("node.example", 1, "93.184.216.34", 600),
                                    record("node.example", 1, "93.184.216.34", 600),
                                    record("node.example", 1, "1.2.3.4", 45),
                                }),
                             {{"Question", {{"name", "API.QUORVELLE.TEST."}, {"type", 1}}}});
    auto read = read_dns_json_answer(body, kHost, 1);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->addresses, (IpAddresses{"93.184.216.34", "1.2.3.4"}));
    EXPECT_EQ(read->ttl_seconds, 45u);

    // A TTL of a day is cut to 300 seconds.
    auto capped = read_dns_json_answer(answer(1, json::array({record(kHost, 1, "93.184.216.34", 86400)})), kHost, 1);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->ttl_seconds, 300u);
}

TEST(PublicAddressFilter, RangesOfBothFamilies) {
    // The last two lie just above the private 172 block and the shared 100 block, so a range drawn
    // too wide would fail here.
    for (const char* ip : {"1.1.1.1", "93.184.216.34", "223.255.255.254", "172.32.0.1", "100.128.0.1"})
        EXPECT_TRUE(is_public_address(ip, kDnsTypeA)) << ip;
    // The last entry is a public IPv6 address, refused because it does not fit an A query; the
    // IPv6 list below ends with a public IPv4 address for the same reason.
    for (const char* ip : {"0.1.2.3", "10.1.2.3", "100.64.0.1", "127.0.0.1", "169.254.1.1", "172.16.0.1",
                           "192.0.2.1", "192.168.1.1", "198.18.0.1", "198.51.100.1", "203.0.113.1", "224.0.0.1",
                           "255.255.255.255", "2606:4700::1111"})
        EXPECT_FALSE(is_public_address(ip, kDnsTypeA)) << ip;
    EXPECT_TRUE(is_public_address("2606:4700::1111", kDnsTypeAaaa));
    for (const char* ip : {"::1", "fe80::1", "fc00::1", "2001:db8::1", "93.184.216.34"})
        EXPECT_FALSE(is_public_address(ip, kDnsTypeAaaa)) << ip;
}

// Moves only when a test says so, which lets cache lifetimes of minutes pass at once. The lock is
// there because a recovery can read the time on another thread while the test advances it.
class FakeClock : public MonotonicClock {
  public:
    [[nodiscard]] std::chrono::steady_clock::time_point now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void advance(std::chrono::seconds by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }

  private:
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

// A DNS-over-HTTPS resolver on loopback that answers by script and counts its queries per type.
class ScriptedResolver {
  public:
    using Script = std::function<void(int type, httplib::Response&)>;

    ScriptedResolver(const fakes::TestCertificates& certificates, std::string path)
        : server_(certificates.cert_file, certificates.key_file), path_(std::move(path)) {
        // The handler captures this object and runs on the server's threads, so it is registered
        // before the server starts and shares its state through the mutex.
        server_.routes().Get(path_, [this](const httplib::Request& request, httplib::Response& response) {
            const int type = request.get_param_value("type") == "AAAA" ? kDnsTypeAaaa : kDnsTypeA;
            Script script;
            {
                // Counted before the script answers, so a query whose caller has given up still
                // shows. The script is copied and run outside the lock; a sleeping one would
                // otherwise hold up the other query type, the counters and answer_with.
                std::lock_guard lock(mutex_);
                ++queries_[type];
                last_name_ = request.get_param_value("name");
                script = script_;
            }
            script(type, response);
        });
        server_.start();
    }

    // Applies to queries that arrive later; one already being answered keeps its own copy of the
    // old script.
    void answer_with(Script script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }
    // Answers A with `v4` and AAAA with nothing, both with `ttl`.
    void answer_address(const std::string& v4, int ttl) {
        answer_with([v4, ttl](int type, httplib::Response& response) {
            json records = json::array();
            if (type == kDnsTypeA)
                records.push_back(record(kHost, kDnsTypeA, v4, ttl));
            json body = answer(type, records);
            response.set_content(body.dump(), "application/dns-json");
        });
    }
    // The body is valid JSON, so the status is what the resolver is rejected for.
    void fail_with_status(int status) {
        answer_with([status](int, httplib::Response& response) {
            response.status = status;
            response.set_content("{}", "application/json");
        });
    }
    // Sums both types. One full round asks for A and for AAAA, so 2 means one round and 4 means
    // two.
    [[nodiscard]] int queries() {
        std::lock_guard lock(mutex_);
        return queries_[kDnsTypeA] + queries_[kDnsTypeAaaa];
    }
    [[nodiscard]] std::string last_name() {
        std::lock_guard lock(mutex_);
        return last_name_;
    }
    // Pairs a resolver name with the loopback address and the server's port, so the name itself
    // needs no lookup. The host has to be one of the names the test certificate was made for.
    [[nodiscard]] DohResolver descriptor(std::string host) const {
        return {std::move(host), path_, {"127.0.0.1"}, server_.port()};
    }

  private:
    fakes::LoopbackServer server_;
    std::string path_;
    std::mutex mutex_;
    Script script_;
    std::map<int, int> queries_;
    std::string last_name_;
};

class Recovery : public ::testing::Test {
  protected:
    // Members are built in the order they are declared, so the folder has to come before the
    // certificates, and these before the two servers that load them.
    Recovery()
        : certificates(fakes::make_test_certificates(folder.path(), {"doh-one.test", "doh-two.test"})),
          first(certificates, "/resolve"),
          second(certificates, "/dns-query") {
        // Both scripts are set before the first query, since calling an empty std::function
        // throws.
        first.answer_address("93.184.216.34", 60);
        second.answer_address("1.2.3.4", 60);
    }

    // By default the system lookup fails at once, so that resolve_api_host goes on to the
    // encrypted resolvers. The deadlines are short because the tests wait for them in real time.
    std::shared_ptr<ApiHostResolution> resolution(net::HostResolver system = {},
                                                  std::chrono::milliseconds recovery_deadline = 1500ms) {
        ResolutionSettings settings;
        settings.api_host = kHost;
        settings.resolvers = {first.descriptor("doh-one.test"), second.descriptor("doh-two.test")};
        settings.resolver_ca_file = certificates.ca_file;
        settings.clock = clock;
        settings.system_deadline = 200ms;
        settings.recovery_deadline = recovery_deadline;
        settings.query_timeout = 1000ms;
        settings.system_lookup = system ? system : [](std::string_view) -> std::expected<IpAddresses, net::FailureCause> {
            return std::unexpected(net::FailureCause{"failed to lookup address information", std::nullopt, false});
        };
        return ApiHostResolution::create(std::move(settings));
    }

    fakes::TempFolder folder;
    fakes::TestCertificates certificates;
    ScriptedResolver first;
    ScriptedResolver second;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

TEST_F(Recovery, FirstResolverAnswersAndTheSecondIsNotAsked) {
    auto dns = resolution();
    auto found = dns->resolve_api_host();
    ASSERT_TRUE(found) << found.error().text;
    EXPECT_EQ(*found, (IpAddresses{"93.184.216.34"}));
    // One A and one AAAA query. The AAAA answer has no records, and that does not spoil the
    // result.
    EXPECT_EQ(first.queries(), 2);
    EXPECT_EQ(first.last_name(), kHost);
    EXPECT_EQ(second.queries(), 0);
}

TEST_F(Recovery, SecondResolverIsAskedOnlyWhenTheFirstFails) {
    first.fail_with_status(503);
    auto dns = resolution();
    auto found = dns->resolve_with_encrypted_dns();
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, (IpAddresses{"1.2.3.4"}));
    EXPECT_EQ(second.queries(), 2);

    second.answer_with([](int type, httplib::Response& response) {
        response.set_content(answer(type, json::array(), {{"TC", true}}).dump(), "application/json");
    });
    // The address found above has a TTL of 60 seconds; one second past it the cache is stale and
    // both resolvers are asked again.
    clock->advance(61s);
    auto failed = dns->resolve_with_encrypted_dns();
    ASSERT_FALSE(failed);
    // One part for each failed query, two per resolver, in the order the resolvers were asked.
    EXPECT_EQ(failed.error(),
              "no public API address; doh-one.test: DNS provider HTTP 503; doh-one.test: DNS provider HTTP 503; "
              "doh-two.test: DNS error or truncated answer; doh-two.test: DNS error or truncated answer");
}

TEST_F(Recovery, AddressesAreCachedForTheirTtlAtMostFiveMinutes) {
    first.answer_address("93.184.216.34", 86400);
    auto dns = resolution();
    ASSERT_TRUE(dns->resolve_with_encrypted_dns());
    // The TTL of a day is held to 300 seconds. At 299 the cached address still serves and the
    // count stays at 2; two seconds later, at 301, a new round brings it to 4.
    clock->advance(299s);
    ASSERT_TRUE(dns->resolve_with_encrypted_dns());
    EXPECT_EQ(first.queries(), 2);
    clock->advance(2s);
    ASSERT_TRUE(dns->resolve_with_encrypted_dns());
    EXPECT_EQ(first.queries(), 4);
}

TEST_F(Recovery, TtlZeroIsReturnedButNotCached) {
    first.answer_address("93.184.216.34", 0);
    auto dns = resolution();
    auto once = dns->resolve_with_encrypted_dns();
    ASSERT_TRUE(once);
    EXPECT_EQ(*once, (IpAddresses{"93.184.216.34"}));
    // The clock has not moved, so only the zero TTL can be the reason for a second round.
    ASSERT_TRUE(dns->resolve_with_encrypted_dns());
    EXPECT_EQ(first.queries(), 4);
}

TEST_F(Recovery, FailuresAreCachedForTenSeconds) {
    first.answer_address("10.1.2.3", 60);
    second.answer_address("192.168.0.1", 60);
    auto dns = resolution();
    auto failed = dns->resolve_with_encrypted_dns();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("non-public or mismatched DNS address"), std::string::npos);
    const int asked = first.queries() + second.queries();
    // Both resolvers give private addresses, so each is asked for both types: 2 + 2.
    EXPECT_EQ(asked, 4);

    // Nine seconds in, the same error comes back and no query is added.
    clock->advance(9s);
    auto again = dns->resolve_with_encrypted_dns();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), failed.error());
    EXPECT_EQ(first.queries() + second.queries(), asked);

    // The resolver is mended while the failure is still cached. The clock then reaches 11 seconds,
    // past the ten, and the new answer gets through.
    first.answer_address("93.184.216.34", 60);
    clock->advance(2s);
    EXPECT_TRUE(dns->resolve_with_encrypted_dns());
}

TEST_F(Recovery, AnAbandonedRecoveryLeavesItsPlaceholderFailureCached) {
    // The resolver answers well, but only after every caller's deadline has passed.
    struct Case {
        const char* name;
        std::function<std::expected<IpAddresses, net::FailureCause>(ApiHostResolution&)> give_up;
        std::string error;
    };
    const Case cases[] = {
        {"direct route", [](ApiHostResolution& dns) { return dns.run_verified_dns_recovery(); },
         "verified DNS recovery deadline exceeded"},
        {"primary route", [](ApiHostResolution& dns) { return dns.resolve_api_host(); },
         "DNS lookup failed: failed to lookup address information; encrypted recovery: encrypted DNS deadline "
         "exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        first.answer_with([](int type, httplib::Response& response) {
            // Longer than the 200 ms recovery deadline but within the 1000 ms query timeout, so
            // the query itself succeeds after its caller has left.
            std::this_thread::sleep_for(700ms);
            json records = json::array();
            if (type == kDnsTypeA)
                records.push_back(record(kHost, kDnsTypeA, "93.184.216.34", 60));
            response.set_content(answer(type, records).dump(), "application/dns-json");
        });
        // A new object for each row, so no cache carries over. The server is shared, which is why
        // the counts below are taken relative to the number before.
        auto dns = resolution({}, 200ms);
        const int before = first.queries();
        auto given_up = c.give_up(*dns);
        ASSERT_FALSE(given_up);
        EXPECT_EQ(given_up.error().text, c.error);

        // The next resolution waits for the unfinished recovery, then finds the placeholder, not its result.
        first.answer_address("93.184.216.34", 60);
        auto next = dns->resolve_with_encrypted_dns();
        ASSERT_FALSE(next);
        EXPECT_EQ(next.error(), "encrypted DNS deadline exceeded");
        // Just the two queries of the abandoned recovery, so the second call was answered from the
        // cache.
        EXPECT_EQ(first.queries(), before + 2);

        // Past the ten seconds that a failure is kept, so a new round runs and adds two more
        // queries.
        clock->advance(11s);
        auto later = dns->resolve_with_encrypted_dns();
        ASSERT_TRUE(later) << later.error();
        EXPECT_EQ(*later, (IpAddresses{"93.184.216.34"}));
        EXPECT_EQ(first.queries(), before + 4);
    }
}

TEST_F(Recovery, SystemLookupWithinItsDeadlineAsksNoResolver) {
    auto dns = resolution([](std::string_view) -> std::expected<IpAddresses, net::FailureCause> {
        return IpAddresses{"192.168.7.7"};
    });
    auto found = dns->resolve_api_host();
    ASSERT_TRUE(found);
    // A private address from the system lookup is passed on as it is; the filter for public
    // addresses does not apply to this route.
    EXPECT_EQ(*found, (IpAddresses{"192.168.7.7"}));
    EXPECT_EQ(first.queries() + second.queries(), 0);
}

TEST_F(Recovery, HangingLookupAndHangingRecoveryFailWithBothDeadlines) {
    // Both resolvers stall past the recovery deadline.
    auto stall = [](int, httplib::Response& response) {
        // Longer than the recovery deadline of 300 ms and also than the query timeout of 1000 ms,
        // so no answer arrives in time to be used.
        std::this_thread::sleep_for(1200ms);
        response.set_content("{}", "application/json");
    };
    first.answer_with(stall);
    second.answer_with(stall);
    auto dns = resolution(
        [](std::string_view) -> std::expected<IpAddresses, net::FailureCause> {
            // Outlasts the system deadline of 200 ms, so the address returned afterwards comes too
            // late.
            std::this_thread::sleep_for(1s);
            return IpAddresses{"93.184.216.34"};
        },
        300ms);
    auto failed = dns->resolve_api_host();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text,
              "DNS lookup failed: system DNS deadline exceeded; encrypted recovery: encrypted DNS deadline exceeded");

    // The direct route waits behind the unfinished recovery and gives up at its own deadline.
    auto direct = dns->run_verified_dns_recovery();
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().text, "verified DNS recovery deadline exceeded");
    // Set for a deadline that passed, so a caller can tell it from other failures without reading
    // the text.
    EXPECT_TRUE(direct.error().timed_out);
}

}  // namespace
}  // namespace quorvelle::account
