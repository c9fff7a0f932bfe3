/*
 * Parses a PKCS#12 file into its BER structure and turns its contents into safe bags, certificate
 * DER and decrypted private keys. Pfx::parse only decodes the outer layers; bags() then opens the
 * authenticated safe, decrypting password-protected contents, and reads every safe bag in file
 * order. key_bags, first_key and cert_x509_bags build on bags(), while pbe_decrypt and pkcs12_kdf
 * do the password-based decryption through the shared OpenSSL facilities in crypto. A
 * DerivationBudget passed by the caller is charged before each decryption, so one budget caps the
 * total key-derivation work across all calls that share it.
 */
#include "cert/pkcs12.hpp"

#include <climits>
#include <limits>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "cert/crypto.hpp"
#include "cert/try.hpp"
#include "cert/utf8.hpp"

namespace sdk_core::cert::pkcs12 {
namespace {

using ber::Class;
using ber::Element;
using ber::fail;
using ber::Reader;
namespace tag = ber::tag;

constexpr auto kData = ber::make_oid("1.2.840.113549.1.7.1");
constexpr auto kEncryptedData = ber::make_oid("1.2.840.113549.1.7.6");
constexpr auto kSha1 = ber::make_oid("1.3.14.3.2.26");
constexpr auto kPbeSha1Rc2_40 = ber::make_oid("1.2.840.113549.1.12.1.6");
constexpr auto kPbeSha1TripleDes = ber::make_oid("1.2.840.113549.1.12.1.3");
constexpr auto kShroudedKeyBag = ber::make_oid("1.2.840.113549.1.12.10.1.2");
constexpr auto kCertBag = ber::make_oid("1.2.840.113549.1.12.10.1.3");
constexpr auto kX509Certificate = ber::make_oid("1.2.840.113549.1.9.22.1");
constexpr auto kSdsiCertificate = ber::make_oid("1.2.840.113549.1.9.22.2");
constexpr auto kFriendlyName = ber::make_oid("1.2.840.113549.1.9.20");
constexpr auto kLocalKeyId = ber::make_oid("1.2.840.113549.1.9.21");

// Far above what any tool writes for these schemes; a damaged count must not hold the
// caller for hours.
constexpr std::uint64_t kMaxIterations = 1'000'000;

// Turns a borrowed view into an owned SecureBytes, so the result outlives the buffer being parsed.
SecureBytes copy(Bytes b) { return SecureBytes(b.begin(), b.end()); }

// Reads one AlgorithmIdentifier. SHA-1 may carry an absent or NULL parameter, the two PBE schemes
// need a salt and an iteration count, and any other algorithm keeps its single parameter element
// as raw encoding. Anything left over in the sequence is an error.
Decoded<AlgorithmIdentifier> read_algorithm(Reader& outer) {
    CERT_TRY(seq, outer.sequence());
    CERT_TRY(oid, seq.oid());
    AlgorithmIdentifier a;
    if (oid == kSha1) {
        a.kind = AlgorithmIdentifier::Kind::Sha1;
        if (!seq.at_end()) CERT_CHECK(seq.null());
    } else if (oid == kPbeSha1TripleDes || oid == kPbeSha1Rc2_40) {
        a.kind = oid == kPbeSha1TripleDes ? AlgorithmIdentifier::Kind::PbeSha1TripleDesCbc
                                          : AlgorithmIdentifier::Kind::PbeSha1Rc2_40Cbc;
        CERT_TRY(params, seq.sequence());
        CERT_TRY(salt, params.octet_string());
        // Any count that fits 64 bits is accepted here; pbe_decrypt refuses counts above
        // kMaxIterations.
        CERT_TRY(iterations, params.integer(std::numeric_limits<std::uint64_t>::max()));
        CERT_CHECK(params.end());
        a.pbe = PbeParams{std::move(salt), iterations};
    } else if (!seq.at_end()) {
        CERT_TRY(params, seq.any());
        a.parameters = copy(params.encoding);
    }
    CERT_CHECK(seq.end());
    a.oid = std::move(oid);
    return a;
}

// Reads a ContentInfo whose content sits in an [0] wrapper. Data gives its octets, EncryptedData
// gives its algorithm and ciphertext, and any other type keeps the whole wrapper encoding for the
// caller.
Decoded<ContentInfo> read_content_info(Reader& outer) {
    CERT_TRY(seq, outer.sequence());
    CERT_TRY(type, seq.oid());
    CERT_TRY(wrapper, seq.element(Class::Context, 0));
    CERT_CHECK(seq.end());
    CERT_TRY(content, Reader::inside(wrapper));
    if (type == kData) {
        CERT_TRY(octets, content.octet_string());
        CERT_CHECK(content.end());
        return DataContent{std::move(octets)};
    }
    if (type == kEncryptedData) {
        CERT_TRY(ed, content.sequence());
        CERT_CHECK(content.end());
        EncryptedData out;
        CERT_TRY(version, ed.integer(UINT8_MAX));
        out.version = static_cast<std::uint8_t>(version);
        CERT_TRY(eci, ed.sequence());
        CERT_CHECK(ed.end());
        CERT_TRY(content_type, eci.oid());
        out.content_type = std::move(content_type);
        CERT_TRY(algorithm, read_algorithm(eci));
        out.algorithm = std::move(algorithm);
        CERT_TRY(encrypted, eci.element(Class::Context, 0));
        // string_octets lets the [0] ciphertext be one string or, presumably, a constructed form,
        // flattened into one buffer.
        CERT_TRY(octets, ber::string_octets(encrypted));
        out.encrypted = std::move(octets);
        CERT_CHECK(eci.end());
        return out;
    }
    return OtherContent{std::move(type), copy(wrapper.encoding)};
}

// Reads MacData; when the iteration count is absent the default of 1 stands, and a present count
// must fit 32 bits.
Decoded<MacData> read_mac_data(Reader& outer) {
    CERT_TRY(seq, outer.sequence());
    CERT_TRY(digest_info, seq.sequence());
    CERT_TRY(algorithm, read_algorithm(digest_info));
    CERT_TRY(digest, digest_info.octet_string());
    CERT_CHECK(digest_info.end());
    CERT_TRY(salt, seq.octet_string());
    MacData mac{std::move(algorithm), std::move(digest), std::move(salt), 1};
    if (!seq.at_end()) {
        CERT_TRY(iterations, seq.integer(UINT32_MAX));
        mac.iterations = static_cast<std::uint32_t>(iterations);
    }
    CERT_CHECK(seq.end());
    return mac;
}

// Reads one attribute. friendlyName and localKeyId values are unpacked into their string octets;
// for any other attribute the whole SET encoding is kept as a single value.
Decoded<Attribute> read_attribute(Reader& outer) {
    CERT_TRY(seq, outer.sequence());
    CERT_TRY(oid, seq.oid());
    CERT_TRY(values_element, seq.element(Class::Universal, tag::Set));
    CERT_CHECK(seq.end());
    Attribute a;
    if (oid == kFriendlyName || oid == kLocalKeyId) {
        a.kind = oid == kFriendlyName ? Attribute::Kind::FriendlyName : Attribute::Kind::LocalKeyId;
        const std::uint32_t want = oid == kFriendlyName ? tag::BmpString : tag::OctetString;
        CERT_TRY(values, Reader::inside(values_element));
        while (!values.at_end()) {
            CERT_TRY(value, values.element(Class::Universal, want));
            CERT_TRY(octets, ber::string_octets(value));
            // A BMPString holds two octets per character, so an odd length such as 5 cannot be
            // valid.
            if (want == tag::BmpString && octets.size() % 2 != 0) return fail("bad BMPString");
            a.values.push_back(std::move(octets));
        }
    } else {
        a.values.push_back(copy(values_element.encoding));
    }
    a.oid = std::move(oid);
    return a;
}

// Reads a CertBag's [0] value: X.509 as DER octets, SDSI as IA5 text, anything else as raw
// encoding.
Decoded<CertBag> read_cert_bag(Reader& value) {
    CERT_TRY(seq, value.sequence());
    CERT_TRY(cert_id, seq.oid());
    CERT_TRY(cert_value, seq.explicit_context(0));
    CERT_CHECK(seq.end());
    CertBag bag;
    if (cert_id == kX509Certificate) {
        CERT_TRY(der, cert_value.octet_string());
        bag = X509Certificate{std::move(der)};
    } else if (cert_id == kSdsiCertificate) {
        CERT_TRY(element, cert_value.element(Class::Universal, tag::Ia5String));
        CERT_TRY(text, ber::string_octets(element));
        for (std::uint8_t c : text) {
            // IA5 is a 7-bit set, so any octet of 0x80 or more is rejected.
            if (c >= 0x80) return fail("bad IA5String");
        }
        bag = SdsiCertificate{std::move(text)};
    } else {
        CERT_TRY(any, cert_value.any());
        bag = OtherCertificate{std::move(cert_id), copy(any.encoding)};
    }
    CERT_CHECK(cert_value.end());
    return bag;
}

// Reads one SafeBag: its value by bag type, then the optional SET of attributes that may follow.
Decoded<SafeBag> read_safe_bag(Reader& outer) {
    CERT_TRY(seq, outer.sequence());
    CERT_TRY(bag_id, seq.oid());
    CERT_TRY(value, seq.explicit_context(0));
    SafeBag bag;
    if (bag_id == kCertBag) {
        CERT_TRY(cert, read_cert_bag(value));
        bag.value = std::move(cert);
    } else if (bag_id == kShroudedKeyBag) {
        CERT_TRY(epki, value.sequence());
        CERT_TRY(algorithm, read_algorithm(epki));
        CERT_TRY(encrypted, epki.octet_string());
        CERT_CHECK(epki.end());
        bag.value = ShroudedKeyBag{std::move(algorithm), std::move(encrypted)};
    } else {
        CERT_TRY(any, value.any());
        bag.value = OtherBag{std::move(bag_id), copy(any.encoding)};
    }
    // Each value reader must be fully used, so trailing data inside [0] fails the bag.
    CERT_CHECK(value.end());
    if (!seq.at_end()) {
        CERT_TRY(attributes, seq.set());
        while (!attributes.at_end()) {
            CERT_TRY(attribute, read_attribute(attributes));
            bag.attributes.push_back(std::move(attribute));
        }
    }
    CERT_CHECK(seq.end());
    return bag;
}

// Reads octets that must hold exactly one SEQUENCE and hands back a reader of its values.
Decoded<Reader> complete_sequence(Bytes octets) {
    CERT_TRY(top, ber::complete(octets));
    if (!top.is(Class::Universal, tag::Sequence)) return fail("expected a SEQUENCE");
    return Reader::inside(top);
}

// The octets a content holds: as they stand, or decrypted with the password.
Decoded<SecureBytes> content_octets(const ContentInfo& content, Bytes password, DerivationBudget& budget) {
    if (const auto* data = std::get_if<DataContent>(&content)) return data->octets;
    if (const auto* encrypted = std::get_if<EncryptedData>(&content)) {
        auto plain = pbe_decrypt(encrypted->algorithm, encrypted->encrypted, password, budget);
        if (!plain) return fail("content does not decrypt");
        return std::move(*plain);
    }
    return fail("unsupported content type");
}

// The plaintexts of the shrouded key bags that decrypt, in order, up to `wanted` of them;
// stops when the budget runs out.
std::vector<SecureBytes> decrypt_keys(const std::vector<SafeBag>& bags, std::string_view password,
                                      DerivationBudget& budget, std::size_t wanted) {
    // pbe_decrypt expects the BMP-encoded password, as pkcs12_kdf feeds it straight to the KDF.
    const SecureBytes pw = bmp_password(password);
    std::vector<SecureBytes> keys;
    for (const auto& bag : bags) {
        if (keys.size() == wanted || budget.exhausted()) break;
        const auto* shrouded = std::get_if<ShroudedKeyBag>(&bag.value);
        if (shrouded == nullptr) continue;
        auto plain = pbe_decrypt(shrouded->algorithm, shrouded->encrypted, pw, budget);
        if (plain) keys.push_back(std::move(*plain));
    }
    return keys;
}

// Deleters that let unique_ptr free OpenSSL contexts on every return path.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const noexcept { EVP_CIPHER_CTX_free(c); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* c) const noexcept { EVP_KDF_CTX_free(c); }
};

}  // namespace

// Reads the outer PFX: a version up to 255, the authSafe ContentInfo and optional MacData, with
// nothing after them.
Decoded<Pfx> Pfx::parse(Bytes file) {
    CERT_TRY(pfx, complete_sequence(file));
    Pfx out;
    CERT_TRY(version, pfx.integer(UINT8_MAX));
    out.version = static_cast<std::uint8_t>(version);
    CERT_TRY(auth_safe, read_content_info(pfx));
    out.auth_safe = std::move(auth_safe);
    if (!pfx.at_end()) {
        // Moved straight out of the result: through CERT_TRY's extra local, g++ 14 takes the
        // algorithm's empty optional parameters for maybe uninitialised.
        auto mac = read_mac_data(pfx);
        // The error is moved out of the result and returned directly, giving the same outcome as
        // CERT_TRY.
        if (!mac) return std::unexpected(std::move(mac.error()));
        out.mac_data = std::move(*mac);
    }
    CERT_CHECK(pfx.end());
    return out;
}

// Charges `iterations` only when it fits in what is left. With 1000 left, spending 2000 fails,
// leaves 1000 untouched and marks the budget exhausted, and the flag stays set even if a later
// smaller charge would still fit.
bool DerivationBudget::spend(std::uint64_t iterations) noexcept {
    if (iterations > left_) {
        exhausted_ = true;
        return false;
    }
    left_ -= iterations;
    spent_ += iterations;
    return true;
}

// The BMP password is derived once and used both for the authSafe and for every encrypted content
// inside it. Any content that fails to decrypt or parse fails the whole call.
Decoded<std::vector<SafeBag>> Pfx::bags(std::string_view password, DerivationBudget& budget) const {
    const SecureBytes pw = bmp_password(password);
    CERT_TRY(safe_octets, content_octets(auth_safe, pw, budget));
    CERT_TRY(contents, complete_sequence(safe_octets));
    std::vector<SafeBag> out;
    while (!contents.at_end()) {
        CERT_TRY(content, read_content_info(contents));
        CERT_TRY(octets, content_octets(content, pw, budget));
        CERT_TRY(bags_reader, complete_sequence(octets));
        while (!bags_reader.at_end()) {
            CERT_TRY(bag, read_safe_bag(bags_reader));
            out.push_back(std::move(bag));
        }
    }
    return out;
}

Decoded<std::vector<SecureBytes>> Pfx::key_bags(std::string_view password, DerivationBudget& budget) const {
    CERT_TRY(all, bags(password, budget));
    // A key bag that fails to decrypt is dropped, so the result may hold fewer keys than there are
    // shrouded key bags.
    return decrypt_keys(all, password, budget, all.size());
}

Decoded<std::vector<SecureBytes>> Pfx::cert_x509_bags(std::string_view password, DerivationBudget& budget) const {
    CERT_TRY(all, bags(password, budget));
    // x509_certificates moves DER out of `all`, which is local here and discarded afterwards.
    return x509_certificates(all);
}

// Stops at the first shrouded key bag that decrypts, leaving later bags unspent against the
// budget.
std::optional<SecureBytes> first_key(const std::vector<SafeBag>& bags, std::string_view password,
                                     DerivationBudget& budget) {
    auto keys = decrypt_keys(bags, password, budget, 1);
    if (keys.empty()) return std::nullopt;
    return std::move(keys.front());
}

// Moves each X.509 DER out of the caller's bags, so those certificates are left moved-from after
// the call.
std::vector<SecureBytes> x509_certificates(std::vector<SafeBag>& bags) {
    std::vector<SecureBytes> certs;
    for (auto& bag : bags) {
        auto* cert_bag = std::get_if<CertBag>(&bag.value);
        if (cert_bag == nullptr) continue;
        if (auto* x509 = std::get_if<X509Certificate>(cert_bag)) certs.push_back(std::move(x509->der));
    }
    return certs;
}

// Decrypts a PKCS#12 PBE ciphertext with SHA-1-derived key and IV. Returns nullopt on an
// unsupported algorithm, bad length, excessive or unaffordable iterations, KDF or cipher failure,
// or bad padding; no error detail is reported.
std::optional<SecureBytes> pbe_decrypt(const AlgorithmIdentifier& algorithm, Bytes encrypted, Bytes password,
                                       DerivationBudget& budget) {
    const EVP_CIPHER* cipher = nullptr;
    std::size_t key_length = 0;
    switch (algorithm.kind) {
        case AlgorithmIdentifier::Kind::PbeSha1TripleDesCbc:
            cipher = crypto::des_ede3_cbc();
            // 24 octets is the triple-DES key; RC2-40 takes 5 octets, or 40 bits.
            key_length = 24;
            break;
        case AlgorithmIdentifier::Kind::PbeSha1Rc2_40Cbc:
            cipher = crypto::rc2_40_cbc();
            key_length = 5;
            break;
        case AlgorithmIdentifier::Kind::Sha1:
        case AlgorithmIdentifier::Kind::Other: return std::nullopt;
    }
    constexpr std::size_t kBlock = 8;
    // Both ciphers have 8-byte blocks, so a non-empty multiple of 8 is needed. The size must also
    // fit in OpenSSL's int length, and the budget is charged once, before both derivations below.
    if (cipher == nullptr || encrypted.empty() || encrypted.size() % kBlock != 0 ||
        encrypted.size() > static_cast<std::size_t>(INT_MAX) || algorithm.pbe.iterations > kMaxIterations ||
        !budget.spend(algorithm.pbe.iterations)) {
        return std::nullopt;
    }
    const auto& pbe = algorithm.pbe;
    // In the PKCS#12 KDF, ID 1 derives key material and ID 2 derives the IV.
    auto key = pkcs12_kdf(password, pbe.salt, pbe.iterations, 1, key_length);
    auto iv = pkcs12_kdf(password, pbe.salt, pbe.iterations, 2, kBlock);
    if (!key || !iv) return std::nullopt;

    crypto::ErrorQueueMark mark;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    // OpenSSL's padding is turned off so the check below is done here and any decryption failure
    // reads the same, as nullopt.
    if (!ctx || EVP_DecryptInit_ex2(ctx.get(), cipher, key->data(), iv->data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
        return std::nullopt;
    }
    // The extra block gives room for whatever DecryptFinal_ex might write.
    SecureBytes plain(encrypted.size() + kBlock);
    int n = 0;
    int tail = 0;
    if (EVP_DecryptUpdate(ctx.get(), plain.data(), &n, encrypted.data(), static_cast<int>(encrypted.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + n, &tail) != 1 ||
        static_cast<std::size_t>(n) + static_cast<std::size_t>(tail) != encrypted.size()) {
        return std::nullopt;
    }
    plain.resize(encrypted.size());
    // The last byte gives the pad length, 1 to 8, and that many trailing bytes must all equal it.
    // For 24 bytes ending in 03 03 03, three bytes are removed, leaving 21.
    const std::uint8_t pad = plain.back();
    if (pad < 1 || pad > kBlock) return std::nullopt;
    for (std::size_t i = plain.size() - pad; i < plain.size(); ++i) {
        if (plain[i] != pad) return std::nullopt;
    }
    plain.resize(plain.size() - pad);
    return plain;
}

// Runs OpenSSL's PKCS12KDF with SHA-1 for `length` octets; `purpose` is the diversifier ID.
// Returns nullopt when the KDF was not fetched or derivation fails.
std::optional<SecureBytes> pkcs12_kdf(Bytes password, Bytes salt, std::uint64_t iterations, std::uint8_t purpose,
                                      std::size_t length) {
    EVP_KDF* kdf = crypto::pkcs12_kdf();
    if (kdf == nullptr) return std::nullopt;
    crypto::ErrorQueueMark mark;
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf));
    if (!ctx) return std::nullopt;
    // OpenSSL reads these parameters without changing them.
    static const std::uint8_t kNothing = 0;
    // An empty span may have a null data pointer, so a one-byte static is passed instead; the
    // length of 0 still tells OpenSSL the value is empty.
    auto* pw = const_cast<std::uint8_t*>(password.empty() ? &kNothing : password.data());  // NOLINT
    auto* sa = const_cast<std::uint8_t*>(salt.empty() ? &kNothing : salt.data());          // NOLINT
    // OSSL_PARAM_construct_utf8_string takes a non-const char pointer, hence the writable array.
    char digest[] = "SHA1";
    // The PKCS12 ID parameter is built as an int, so the uint8_t purpose is widened first.
    int id = purpose;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, pw, password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, sa, salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iterations),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS12_ID, &id),
        OSSL_PARAM_construct_end(),
    };
    SecureBytes out(length);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) return std::nullopt;
    return out;
}

// Converts a UTF-8 password to big-endian UTF-16 with a two-zero-byte terminator. For example "a"
// gives 00 61 00 00, and the empty password gives 00 00.
SecureBytes bmp_password(std::string_view password) {
    const std::span<const std::uint8_t> in(reinterpret_cast<const std::uint8_t*>(password.data()),  // NOLINT
                                           password.size());
    SecureBytes out;
    out.reserve(password.size() * 2 + 2);
    auto put = [&out](char32_t unit) {
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    };
    for (std::size_t pos = 0; pos < in.size();) {
        // Input that utf8::next cannot decode becomes U+FFFD instead of failing.
        const char32_t cp = utf8::next(in, pos).value_or(U'\uFFFD');
        if (cp >= 0x10000) {
            // Code points above the BMP become a surrogate pair: U+1F600 gives 0xF600 after
            // subtracting 0x10000, so D800+0x3D = D83D and DC00+0x200 = DE00.
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    put(0);
    return out;
}

}  // namespace sdk_core::cert::pkcs12
