// Reading of PKCS#12 files: the decoded structure, the decryption of its password-protected
// contents (the two SHA-1 based schemes: 3-key triple DES and 40-bit RC2, both CBC) and the
// lists of decrypted private keys and certificates. The integrity MAC is decoded but never
// checked. Nothing here logs, writes or keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "cert/ber.hpp"
#include "cert/secure_bytes.hpp"

namespace sdk_core::cert::pkcs12 {

using ber::Bytes;
using ber::Decoded;
using ber::Oid;

struct PbeParams {
    SecureBytes salt;
    std::uint64_t iterations = 0;
};

struct AlgorithmIdentifier {
    enum class Kind : std::uint8_t { Sha1, PbeSha1Rc2_40Cbc, PbeSha1TripleDesCbc, Other };
    Kind kind = Kind::Other;
    Oid oid;
    PbeParams pbe;                          // the two PBE kinds
    std::optional<SecureBytes> parameters;  // raw DER of another kind's parameters
};

struct EncryptedData {
    std::uint8_t version = 0;
    Oid content_type;
    AlgorithmIdentifier algorithm;
    SecureBytes encrypted;
};

struct DataContent {
    SecureBytes octets;
};

struct OtherContent {
    Oid content_type;
    SecureBytes raw;  // DER of the [0] content
};

using ContentInfo = std::variant<DataContent, EncryptedData, OtherContent>;

struct MacData {
    AlgorithmIdentifier algorithm;
    SecureBytes digest;
    SecureBytes salt;
    std::uint32_t iterations = 1;
};

struct X509Certificate {
    SecureBytes der;
};
struct SdsiCertificate {
    SecureBytes text;
};
struct OtherCertificate {
    Oid cert_id;
    SecureBytes raw;
};
using CertBag = std::variant<X509Certificate, SdsiCertificate, OtherCertificate>;

struct ShroudedKeyBag {
    AlgorithmIdentifier algorithm;
    SecureBytes encrypted;
};

struct OtherBag {
    Oid bag_id;
    SecureBytes raw;
};

struct Attribute {
    enum class Kind : std::uint8_t { FriendlyName, LocalKeyId, Other };
    Kind kind = Kind::Other;
    Oid oid;
    std::vector<SecureBytes> values;  // BMPString or OCTET STRING contents; raw DER of the set for others
};

struct SafeBag {
    std::variant<CertBag, ShroudedKeyBag, OtherBag> value;
    std::vector<Attribute> attributes;
};

// The key-derivation work that reading one file may cost: the iteration counts of every
// content and key bag it decrypts, summed. Reading stops once a decryption would go beyond it,
// so a file of many or costly bags cannot hold its reader for minutes.
class DerivationBudget {
public:
    static constexpr std::uint64_t kPerFile = 2'000'000;

    explicit DerivationBudget(std::uint64_t iterations = kPerFile) noexcept : left_(iterations) {}

    // Takes `iterations` from what is left; false, taking nothing, when not that much is left.
    [[nodiscard]] bool spend(std::uint64_t iterations) noexcept;
    [[nodiscard]] std::uint64_t spent() const noexcept { return spent_; }
    // Whether a decryption was refused for want of budget.
    [[nodiscard]] bool exhausted() const noexcept { return exhausted_; }

private:
    std::uint64_t left_;
    std::uint64_t spent_ = 0;
    bool exhausted_ = false;
};

struct Pfx {
    std::uint8_t version = 0;
    ContentInfo auth_safe;
    std::optional<MacData> mac_data;

    // Decodes a whole file; octets after the PFX are an error.
    static Decoded<Pfx> parse(Bytes file);

    // Every bag of every content of the authenticated safe, in file order. A content that
    // does not decrypt with the password, or not within the budget, fails the whole operation.
    [[nodiscard]] Decoded<std::vector<SafeBag>> bags(std::string_view password, DerivationBudget& budget) const;
    // The decrypted PKCS#8 PrivateKeyInfo of every shrouded key bag that decrypts; bags that
    // do not are skipped. Stops at the first bag beyond the budget.
    [[nodiscard]] Decoded<std::vector<SecureBytes>> key_bags(std::string_view password,
                                                             DerivationBudget& budget) const;
    // The DER of every X.509 certificate bag.
    [[nodiscard]] Decoded<std::vector<SecureBytes>> cert_x509_bags(std::string_view password,
                                                                   DerivationBudget& budget) const;
};

// The decrypted PKCS#8 PrivateKeyInfo of the first shrouded key bag that decrypts; the bags
// after it are not decrypted. None when no bag decrypts or the budget runs out first.
[[nodiscard]] std::optional<SecureBytes> first_key(const std::vector<SafeBag>& bags, std::string_view password,
                                                   DerivationBudget& budget);
// The DER of every X.509 certificate bag, in order, moved out of `bags`.
[[nodiscard]] std::vector<SecureBytes> x509_certificates(std::vector<SafeBag>& bags);

// The plaintext of a PKCS#12 PBE-encrypted content, or none when the algorithm is not one of
// the two supported, the length is not whole blocks, the padding is wrong or the derivation
// would go beyond the budget.
[[nodiscard]] std::optional<SecureBytes> pbe_decrypt(const AlgorithmIdentifier& algorithm, Bytes encrypted,
                                                     Bytes password, DerivationBudget& budget);
// The SHA-1 key derivation of PKCS#12 (purpose 1 key, 2 IV).
[[nodiscard]] std::optional<SecureBytes> pkcs12_kdf(Bytes password, Bytes salt, std::uint64_t iterations,
                                                    std::uint8_t purpose, std::size_t length);
// The password as UTF-16 big-endian code units followed by two zero octets. Ill-formed UTF-8
// counts as U+FFFD.
[[nodiscard]] SecureBytes bmp_password(std::string_view password);

}  // namespace sdk_core::cert::pkcs12
