// A 256 MiB installer downloaded from a loopback HTTPS server against `curl -o` of the same file from the
// same server, and the hand-off's digest of it against `sha256sum`, in alternating pairs; the medians of
// the paired ratios are printed with their minimum and maximum.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "core/updates/debian_packages.h"
#include "fakes/loopback_peers.h"
#include "fakes/temp_folder.h"
#include "pairs.h"
#include "updates/installer_download.h"
#include "updates/installer_file.h"

namespace {

using namespace quorvelle;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(1);
}

double seconds_of(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times `ours` and `floor` in the order the pair's number gives, so neither always runs first.
void run_pair(int pair, const std::function<void()>& ours, const std::function<void()>& floor,
              std::vector<double>& our_seconds, std::vector<double>& floor_seconds, std::vector<double>& ratios) {
    double a = 0, b = 0;
    if (pair % 2 == 0) {
        a = seconds_of(ours);
        b = seconds_of(floor);
    } else {
        b = seconds_of(floor);
        a = seconds_of(ours);
    }
    // Samples are filed by side and not by running order, so one index means the same pair in all
    // three vectors.
    our_seconds.push_back(a);
    floor_seconds.push_back(b);
    ratios.push_back(a / b);
}

// Works on a copy and needs at least one value. For 7 values it picks index 3, the middle; for 2
// it picks the larger.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char* what, const std::vector<double>& ratios, const std::vector<double>& ours,
            const std::vector<double>& floor, double goal) {
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    const double ratio = median(ratios);
    std::printf("%s: ours %.1f ms, floor %.1f ms\n", what, median(ours) * 1e3, median(floor) * 1e3);
    std::printf("  ratio %.3fx (min %.3f, max %.3f, %zu pairs)  goal <= %.1fx: %s\n", ratio, *low, *high,
                ratios.size(), goal, ratio <= goal ? "MET" : "NOT MET");
}

}  // namespace

int main() {
    fakes::TempFolder folder;
    const fs::path package = updates::testing::build_package(folder.path(), {.arch = "amd64"}, "big.deb",
                                                             256u * 1024 * 1024, "none");
    if (package.empty())
        fail("dpkg-deb could not make the package");
    // The route and its content provider capture this string by reference. It is declared before
    // the server and so outlives it.
    const std::string bytes = fakes::read_file(package);
    const fakes::TestCertificates certificates =
        fakes::make_test_certificates(folder / "ca", {"api.quorvelle.test", "www.quorvelle.test", "quorvelle.test"});
    fakes::LoopbackServer server(certificates.cert_file, certificates.key_file);
    // Served from the one copy in memory, ranges too: a body copied per request would charge every
    // request, the small range probes as much as the whole download, with 256 MiB of the server's work.
    server.routes().Get("/download/quorvelle-1.2.0.deb", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(bytes.size(), "application/octet-stream",
                                      [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          // Sends straight from the string at the offset asked
                                          // for. A false result from the sink, as when the client
                                          // has gone, tells httplib to stop.
                                          return sink.write(bytes.data() + offset, length);
                                      });
    });
    server.start();

    updates::Release release;
    release.version = "1.2.0";
    release.file_size_bytes = bytes.size();
    // Uses a name the test certificate was made for, not the bare address, so each client needs
    // its own mapping of that name to 127.0.0.1.
    release.download_url = fmt::format("https://api.quorvelle.test:{}/download/quorvelle-1.2.0.deb", server.port());
    {
        // Size and digest describe exactly the bytes the server sends, so a complete download
        // agrees with the release.
        updates::RunningDigest digest;
        digest.update(bytes);
        release.sha256 = digest.finish();
    }
    updates::DownloadEnvironment environment;
    environment.client.extra_ca_files = {certificates.ca_file};
    environment.client.proxy.mode = net::ProxySetting::Mode::None;
    environment.client.resolver = [](std::string_view) -> std::expected<net::IpAddresses, net::FailureCause> {
        return net::IpAddresses{"127.0.0.1"};
    };
    environment.user_agent = "Quorvelle/1.1.1";
    environment.target = {"linux", "amd64", "1.1.1", {"quorvelle.test", "www.quorvelle.test", "api.quorvelle.test"}, {}};
    environment.updates_folder = folder / "updates";

    // Derived from the same folder and version that the download is given. The digest step reads
    // this path.
    const fs::path installer = updates::installer_path(environment.updates_folder, release.version);
    const fs::path curl_copy = folder / "curl.deb";
    const auto ours = [&] {
        // Clears what the round before left in the updates folder, and a new state object goes
        // with it, so every sample starts alike.
        fs::remove_all(environment.updates_folder);
        updates::UpdateDownloadState state;
        auto done = updates::run_update_download(
            state, [&]() -> Result<updates::Release> { return release; }, environment);
        // A call can return without an error and still end in another state, so both are tested,
        // and the message shows whichever of the two applies.
        if (!done || done->state != "ready")
            fail("the download failed: " + (done ? done->state : done.error()));
    };
    const std::string curl = fmt::format(
        "curl -s -o '{}' --cacert '{}' --resolve api.quorvelle.test:{}:127.0.0.1 '{}'", curl_copy.string(),
        certificates.ca_file.string(), server.port(), release.download_url);
    const auto floor = [&] {
        fs::remove(curl_copy);
        // The floor's time includes starting a shell and curl, because std::system launches both
        // on every call.
        if (std::system(curl.c_str()) != 0)
            fail("curl failed");
    };
    // Reads curl's copy, so it works only after `floor` has run.
    const std::string sha256sum = fmt::format("sha256sum '{}' > /dev/null", curl_copy.string());

    const int pairs = bench::pairs_to_run(7);
    // Untimed first runs, so that costs met only once do not land in the first pair.
    ours();
    floor();
    std::vector<double> ratios, our_seconds, floor_seconds, hash_ratios, hash_seconds, sum_seconds;
    for (int pair = 0; pair < pairs; ++pair) {
        run_pair(pair, ours, floor, our_seconds, floor_seconds, ratios);
        const auto hash = [&] {
            if (!updates::hash_installer_file(installer))
                fail("the digest failed");
        };
        const auto sum = [&] {
            if (std::system(sha256sum.c_str()) != 0)
                fail("sha256sum failed");
        };
        // Follows the download pair of the same round, so both files have just been written when
        // they are hashed. The same pair number decides which side goes first.
        run_pair(pair, hash, sum, hash_seconds, sum_seconds, hash_ratios);
    }
    report("downloading a 256 MiB installer against curl -o", ratios, our_seconds, floor_seconds, 1.2);
    report("its digest against sha256sum", hash_ratios, hash_seconds, sum_seconds, 1.2);
    return 0;
}
