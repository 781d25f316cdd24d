/*
 * Builds the host rule that points the web engine at a pinned address, and decides whether a
 * certificate error for the API host may be overridden. The decision compares scheme, port and
 * host with the configuration before it turns to OpenSSL. There the chain is checked against a
 * fresh store filled from the configured root file, so the system's roots play no part. A failure
 * at one of these steps gives false. Nothing is kept between calls.
 */
#include "account/web_engine_access.h"

#include <memory>

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <fmt/core.h>

#include "util/text_files.h"

namespace quorvelle::account {
namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct ContextFree {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
// Frees the certificates in the stack as well as the stack, so what is pushed must be owned by the
// stack alone.
struct StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

// Folds A-Z only, independent of the locale; other bytes must match exactly.
bool equal_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Every certificate of a PEM text, in order; a text without one gives none.
std::vector<std::unique_ptr<X509, X509Free>> read_pem_certificates(std::string_view pem) {
    std::vector<std::unique_ptr<X509, X509Free>> certificates;
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return certificates;
    // Ends at the first null, which comes at the end of the text or at a certificate that cannot
    // be read; later ones are then not reached.
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        certificates.emplace_back(certificate);
    return certificates;
}

bool is_ip_literal(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

bool chain_verifies(const std::filesystem::path& ca_file, const std::string& host,
                    const std::vector<std::string>& pem_chain) {
    if (pem_chain.empty())
        return false;
    auto roots_text = util::read_file_if_present(ca_file);
    if (!roots_text || !roots_text->has_value())
        return false;
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store)
        return false;
    bool any_root = false;
    // The add call stands left of `||` so that it runs for each root, even after one has
    // succeeded. The store takes its own reference, so freeing `root` afterwards is fine.
    for (auto& root : read_pem_certificates(**roots_text))
        any_root = X509_STORE_add_cert(store.get(), root.get()) == 1 || any_root;
    if (!any_root)
        return false;

    // The first entry must hold exactly one certificate, otherwise it would be unclear which one
    // is the leaf.
    auto leaf = read_pem_certificates(pem_chain.front());
    if (leaf.size() != 1)
        return false;
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    if (!untrusted)
        return false;
    for (std::size_t i = 1; i < pem_chain.size(); ++i) {
        for (auto& certificate : read_pem_certificates(pem_chain[i])) {
            if (sk_X509_push(untrusted.get(), certificate.get()) == 0)
                return false;
            // The push took over the pointer without adding a reference. Releasing before the push
            // would leak the certificate if the push failed.
            certificate.release();
        }
    }
    // The context borrows the store, leaf and stack. Being declared last, it is destroyed first,
    // while they still exist.
    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.front().get(), untrusted.get()) != 1)
        return false;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    const int named = is_ip_literal(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                          : X509_VERIFY_PARAM_set1_host(param, host.data(), host.size());
    if (named != 1)
        return false;
    return X509_verify_cert(context.get()) == 1;
}

}  // namespace

std::string engine_host_rules(const ApiOriginConfig& config) {
    if (!config.address)
        return {};
    // A colon marks an IPv6 address, which needs brackets in the rule: "::1" gives "MAP host
    // [::1]".
    if (config.address->find(':') != std::string::npos)
        return fmt::format("MAP {} [{}]", config.host, *config.address);
    return fmt::format("MAP {} {}", config.host, *config.address);
}

bool accepts_api_certificate(const ApiOriginConfig& config, std::string_view host, std::uint16_t port,
                             const std::vector<std::string>& pem_chain) {
    if (!config.ca_file || config.scheme != "https" || port != config.port ||
        !equal_ascii_case(host, config.host))
        return false;
    // Verifies for the configured name, which equals `host` apart from letter case.
    return chain_verifies(*config.ca_file, config.host, pem_chain);
}

}  // namespace quorvelle::account
