// The cost of an order frame: build the place-order request, sign it and write the frame,
// beside a bare OpenSSL RSA-2048 SHA-1 signature of the same text, in alternating blocks.
// And the work before an awaited call's send: its request record written and its frame, beside
// the same parameters built as a JSON tree and written with the header.
// Prints the medians per operation and their ratios. Usage: order-frame-bench [blocks] [per block]
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cert/cert_bundle.hpp"
#include "json/json.hpp"
#include "tavik/methods/method_table.hpp"
#include "tavik/methods/signing.hpp"

namespace {

using namespace sdk_core;
using namespace sdk_core::tavik;

// Stateless deleter that calls the OpenSSL free function given as a template argument, so each
// unique_ptr alias below releases its object with the matching free call and needs no deleter
// object passed in at construction.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using P12 = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

// An RSA-2048 key and a self-signed certificate, written as a PKCS#12 file.
std::filesystem::path make_certificate_file(EVP_PKEY*& key_out, Key& key) {
    // The caller's `key` owns the generated key so it outlives this function; on any early return
    // the key may already be held there, but `key_out` stays null.
    key.reset(EVP_RSA_gen(2048));
    Cert cert(X509_new());
    // Either allocation failing gives an empty path, which main reports as a failure to make the
    // certificate.
    if (!key || !cert) return {};
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 256);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    // Validity runs from now for 3600 * 24 * 365 = 31,536,000 seconds, one year.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("A123456789"), -1, -1, 0);
    // Issuer set to the subject's own name, and the sign below uses the same key, which makes the
    // certificate self-signed.
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return {};
    // Password "pw" must match the one main passes to CertBundle::load. Both bags use 3DES PBE,
    // and the zero iteration, MAC iteration and key type arguments leave those to OpenSSL's
    // defaults.
    P12 p12(PKCS12_create("pw", "bench", key.get(), cert.get(), nullptr, NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                              NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 0, 0, 0));
    if (!p12) return {};
    // The process id in the name keeps concurrent runs from writing the same file.
    const auto path = std::filesystem::temp_directory_path() / ("order-frame-bench-" + std::to_string(::getpid()) + ".p12");
    // BIO_free_all closes the file when `out` leaves scope at return, so the file is complete
    // before main loads it.
    std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> out(BIO_new_file(path.c_str(), "wb"));
    if (!out || i2d_PKCS12_bio(out.get(), p12.get()) != 1) return {};
    // Set only on success. It is a borrowed pointer: `key` in main still owns it, so `raw_key`
    // stays valid as long as `key` lives.
    key_out = key.get();
    return path;
}

// Picks the upper middle on even counts: four sorted values give index 2, the third. Callers never
// pass an empty vector, since `blocks` is at least 1.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument parses to 0 and is rejected below with exit status 2.
    const long blocks = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 21;
    const long per_block = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 50;
    if (blocks < 1 || per_block < 1) return 2;

    Key key;
    EVP_PKEY* raw_key = nullptr;
    const auto path = make_certificate_file(raw_key, key);
    if (path.empty()) {
        std::fprintf(stderr, "could not make the certificate\n");
        return 1;
    }
    // Loaded from the file just written; the file is removed right after, whether or not the load
    // succeeded.
    auto bundle = cert::CertBundle::load(path.string(), "pw");
    std::filesystem::remove(path);
    if (!bundle) {
        std::fprintf(stderr, "could not load the certificate: %s\n", bundle.error().message().c_str());
        return 1;
    }

    using namespace constants;
    // Built once, outside every timed step, so only its parameter writing is measured.
    const models::stock::Command<models::stock::Order> order{
        models::auth::Account{"bench", "6460", "1234567", "stock"},
        models::stock::StockCommon{.clerk = "32800", .domain = "1", .async_flag = 2},
        models::stock::Order::make(BSAction::Buy, "2330", "580", 1000, MarketType::Common, PriceType::Limit,
                                   TimeInForce::ROD, OrderType::Stock, "bench")};

    // Every step adds a size here and main's exit status depends on it, so the timed results are
    // used.
    std::size_t sink = 0;
    // Shared by project, awaited and tree; each call takes the next id, so frames never repeat an
    // id and the id's digit count grows over the run.
    std::uint32_t request_id = 0;
    // Timed path: write the order's parameters, sign them with the bundle, wrap them with the
    // place-order method's operation and interface, and write the frame. Any failure aborts, so a
    // broken step cannot show up as a fast time.
    auto project = [&] {
        auto params = models::param_text(order);
        if (!params || !methods::sign_params(**bundle, *params)) std::abort();
        methods::RequestEnvelope envelope{std::to_string(request_id++), *params, methods::kPlaceOrder.method.oprn,
                                          methods::kPlaceOrder.method.intf, true};
        sink += methods::build_request_frame(envelope).text.size();
    };
    // The text the reference signs, derived once from the same parameters, so both sides sign the
    // same input and the derivation stays out of the timing.
    const std::string text =
        methods::signed_text(json::Document::parse(models::param_text(order).value()).value()).values;
    // Sized to the key's largest signature (256 bytes for RSA-2048) and reused by every call.
    std::vector<unsigned char> signature(static_cast<std::size_t>(EVP_PKEY_get_size(raw_key)));
    auto reference = [&] {
        // The digest context is made and freed inside the step, so its setup is timed together
        // with the SHA-1 digest and the RSA signature.
        MdCtx md(EVP_MD_CTX_new());
        // Reset on each call because EVP_DigestSign writes the actual signature length back into
        // it.
        std::size_t length = signature.size();
        if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha1(), nullptr, raw_key) != 1 ||
            EVP_DigestSign(md.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(text.data()),
                           text.size()) != 1) {
            std::abort();
        }
        sink += length;
    };

    // The bundle's own signing (which also verifies its signature), for the breakdown.
    auto bundle_sign = [&] {
        auto s = (*bundle)->sign(text);
        if (!s) std::abort();
        sink += s->size();
    };

    // An awaited query as a user makes it: the request made from its record, and its frame.
    const models::stock::Command<models::stock::query::OrderResultRequest> query{
        models::auth::Account{"bench", "6460", "1234567", "stock"},
        models::stock::StockCommon{.clerk = "32800", .domain = "1"},
        models::stock::query::OrderResultRequest{.date = "20240102", .verb = "1"}};
    // Takes the same path a user's awaited query takes: the request made from the record, then the
    // frame written around its parameters.
    auto awaited = [&] {
        auto request = methods::make_request(query);
        if (!request) std::abort();
        methods::RequestEnvelope envelope{std::to_string(request_id++), request->params,
                                          methods::kGetOrderResults.method.oprn, methods::kGetOrderResults.method.intf,
                                          false};
        sink += methods::build_request_frame(envelope).text.size();
    };
    // The same members set on a JSON tree one by one, and the header and the tree written.
    auto tree = [&] {
        // Members set in the same order as the check block below expects; changing one here means
        // changing it there too.
        json::Value params = json::Value::object();
        params["comp"] = "6460";
        params["sett"] = "1234567";
        params["clerk"] = "32800";
        params["domn"] = "1";
        params["sbdm"] = "0";
        params["date"] = "20240102";
        params["_verb"] = "1";
        params["_zero"] = 0;
        params["_json"] = 1;
        // The header object is written first and the parameters are then written into the same
        // string by write_to.
        std::string frame = json::write(json::Value{{"_intf", methods::kGetOrderResults.method.intf},
                                                    {"_oprn", methods::kGetOrderResults.method.oprn},
                                                    {"_requestID", std::to_string(request_id++)}});
        json::write_to(frame, params);
        sink += frame.size();
    };
    {
        // Run before any timing: the reference's parameters, written, must equal the request's
        // parameters byte for byte, otherwise the run exits with 1. This makes the two compared
        // steps produce the same parameters.
        auto request = methods::make_request(query);
        json::Value same = json::Value::object();
        for (auto [name, value] : {std::pair<const char*, const char*>{"comp", "6460"}, {"sett", "1234567"},
                                  {"clerk", "32800"}, {"domn", "1"}, {"sbdm", "0"}, {"date", "20240102"},
                                  {"_verb", "1"}}) {
            same[name] = value;
        }
        same["_zero"] = 0;
        same["_json"] = 1;
        if (!request || request->params != json::write(same)) {
            std::fprintf(stderr, "the reference writes other parameters than the request\n");
            return 1;
        }
    }

    // Mean microseconds per call over `per_block` calls. Steps are taken by reference, so every
    // block reuses the same lambda and its captures.
    auto time_block = [&](auto& step) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < per_block; ++i) step();
        const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        return spent.count() / static_cast<double>(per_block);
    };
    // Only project and reference get warm-up blocks; the first blocks of the other steps are part
    // of their medians.
    time_block(project);  // warm up
    time_block(reference);
    std::vector<double> ours, bare, signing, awaited_us, tree_us;
    // Each outer block gives one time each for project, reference and signing, and 100 each for
    // awaited and tree. With the default 21 blocks that is 21 and 2,100 entries, and the medians
    // are at indexes 10 and 1,050.
    for (long b = 0; b < blocks; ++b) {
        ours.push_back(time_block(project));
        bare.push_back(time_block(reference));
        signing.push_back(time_block(bundle_sign));
        // These take about a microsecond: a hundred blocks of them beside each block of the others.
        for (int k = 0; k < 100; ++k) awaited_us.push_back(time_block(awaited));
        for (int k = 0; k < 100; ++k) tree_us.push_back(time_block(tree));
    }
    const double m_ours = median(ours);
    const double m_bare = median(bare);
    std::printf("%-52s %10.1f us/op\n", "build + sign + write a place-order frame", m_ours);
    std::printf("%-52s %10.1f us/op\n", "bare OpenSSL RSA-2048 SHA-1 signature (reference)", m_bare);
    std::printf("%-52s %10.1f us/op\n", "of which the certificate bundle's signing", median(signing));
    // Printed only; meeting the target or not leaves the exit status unchanged.
    std::printf("ratio %.3f (target <= 1.05)\n", m_ours / m_bare);
    const double m_awaited = median(awaited_us);
    const double m_tree = median(tree_us);
    std::printf("%-52s %10.3f us/op\n", "an awaited query's request and frame", m_awaited);
    std::printf("%-52s %10.3f us/op\n", "the same parameters as a JSON tree, written (ref.)", m_tree);
    std::printf("ratio %.3f\n", m_awaited / m_tree);
    // Exit status 1 only when no step added anything to `sink`.
    return sink == 0 ? 1 : 0;
}
