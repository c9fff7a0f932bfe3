#include "cert/cert_bundle.hpp"

#include <system_error>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "base64.hpp"
#include "cert/crypto.hpp"
#include "cert/pkcs12.hpp"
#include "cert/secure_bytes.hpp"
#include "cert/x509.hpp"
#include "small_file.hpp"

namespace sdk_core::cert {
namespace {

using tavik::types::CertError;
using Kind = CertError::Kind;

std::unexpected<Error> cert_error(Kind kind, std::string text = {}) {
    return std::unexpected(Error(CertError{kind, std::move(text)}));
}

std::string os_error_text(int err) { return std::system_category().message(err); }

// A certificate file is a few kilobytes; anything near this size is not one.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;

Result<SecureBytes> read_file(const std::string& path) {
    auto data = files::read_small_file<SecureBytes>(path, kMaxFileSize);
    if (data) return std::move(*data);
    if (data.error().kind == files::FileFault::Kind::CannotOpen) {
        return cert_error(Kind::CertFileOpenFail, os_error_text(data.error().os_error));
    }
    return cert_error(Kind::CertFileReadError);
}

struct PkeyFree {
    void operator()(EVP_PKEY* k) const noexcept { EVP_PKEY_free(k); }
};
struct P8Free {
    void operator()(PKCS8_PRIV_KEY_INFO* p) const noexcept { PKCS8_PRIV_KEY_INFO_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const noexcept { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
};

struct BnFree {
    void operator()(BIGNUM* b) const noexcept { BN_clear_free(b); }
};
struct BnCtxFree {
    void operator()(BN_CTX* c) const noexcept { BN_CTX_free(c); }
};

using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn bn_param(const EVP_PKEY* key, const char* name) {
    BIGNUM* out = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &out) != 1) return nullptr;
    return Bn(out);
}

// Whether the numbers of a two-prime RSA key belong together: n = p·q, e odd, d·e = 1 modulo
// p−1 and q−1, the CRT exponents are d modulo p−1 and q−1, and q·qInv = 1 modulo p. These are
// the relations of OpenSSL's key-pair check without its primality tests of p and q, which
// made up nearly all of a load's time (tens of milliseconds, hundreds for a 4096-bit key).
// Keys of more than two primes, which no customer file holds, take OpenSSL's full check.
bool consistent_rsa(EVP_PKEY* key) {
    OSSL_LIB_CTX* lib = crypto::context();
    if (bn_param(key, OSSL_PKEY_PARAM_RSA_FACTOR3)) {
        std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> check(EVP_PKEY_CTX_new_from_pkey(lib, key, nullptr));
        return check && EVP_PKEY_pairwise_check(check.get()) == 1;
    }
    const Bn n = bn_param(key, OSSL_PKEY_PARAM_RSA_N);
    const Bn e = bn_param(key, OSSL_PKEY_PARAM_RSA_E);
    const Bn d = bn_param(key, OSSL_PKEY_PARAM_RSA_D);
    const Bn p = bn_param(key, OSSL_PKEY_PARAM_RSA_FACTOR1);
    const Bn q = bn_param(key, OSSL_PKEY_PARAM_RSA_FACTOR2);
    const Bn dp = bn_param(key, OSSL_PKEY_PARAM_RSA_EXPONENT1);
    const Bn dq = bn_param(key, OSSL_PKEY_PARAM_RSA_EXPONENT2);
    const Bn qinv = bn_param(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
    const std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_secure_new_ex(lib));
    const Bn t(BN_secure_new());
    const Bn p1(BN_secure_new());
    const Bn q1(BN_secure_new());
    const Bn de(BN_secure_new());
    if (!n || !e || !d || !p || !q || !dp || !dq || !qinv || !ctx || !t || !p1 || !q1 || !de) return false;
    for (const BIGNUM* v : {n.get(), e.get(), d.get(), p.get(), q.get(), dp.get(), dq.get(), qinv.get()}) {
        if (BN_is_negative(v)) return false;
    }
    const BIGNUM* one = BN_value_one();
    return BN_is_odd(e.get()) && BN_cmp(e.get(), one) > 0 && BN_cmp(p.get(), one) > 0 && BN_cmp(q.get(), one) > 0 &&
           BN_mul(t.get(), p.get(), q.get(), ctx.get()) == 1 && BN_cmp(t.get(), n.get()) == 0 &&
           BN_sub(p1.get(), p.get(), one) == 1 && BN_sub(q1.get(), q.get(), one) == 1 &&
           BN_mul(de.get(), d.get(), e.get(), ctx.get()) == 1 &&
           BN_mod(t.get(), de.get(), p1.get(), ctx.get()) == 1 && BN_is_one(t.get()) &&
           BN_mod(t.get(), de.get(), q1.get(), ctx.get()) == 1 && BN_is_one(t.get()) &&
           BN_mod(t.get(), d.get(), p1.get(), ctx.get()) == 1 && BN_cmp(t.get(), dp.get()) == 0 &&
           BN_mod(t.get(), d.get(), q1.get(), ctx.get()) == 1 && BN_cmp(t.get(), dq.get()) == 0 &&
           BN_cmp(qinv.get(), p.get()) < 0 && BN_mod_mul(t.get(), q.get(), qinv.get(), p.get(), ctx.get()) == 1 &&
           BN_is_one(t.get());
}

// An RSA key from PKCS#8 PrivateKeyInfo octets, checked to be a consistent key pair.
Pkey rsa_key(const SecureBytes& der) {
    OSSL_LIB_CTX* ctx = crypto::context();
    if (ctx == nullptr) return nullptr;
    const unsigned char* p = der.data();
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, P8Free> p8(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())));
    if (!p8 || p != der.data() + der.size()) return nullptr;
    const ASN1_OBJECT* algorithm = nullptr;
    if (PKCS8_pkey_get0(&algorithm, nullptr, nullptr, nullptr, p8.get()) != 1 ||
        OBJ_obj2nid(algorithm) != NID_rsaEncryption) {
        return nullptr;
    }
    Pkey key(EVP_PKCS82PKEY_ex(p8.get(), ctx, nullptr));
    if (!key || EVP_PKEY_is_a(key.get(), "RSA") != 1 || !consistent_rsa(key.get())) return nullptr;
    return key;
}

// A digest context set up for PKCS#1 v1.5 signing with SHA-1 over `key`.
std::unique_ptr<EVP_MD_CTX, MdCtxFree> pkcs1_sha1_signer(EVP_PKEY* key) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;
    if (!md) return nullptr;
    const int ok = EVP_DigestSignInit_ex(md.get(), &pctx, "SHA1", crypto::context(), nullptr, key, nullptr);
    if (ok != 1 || EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) return nullptr;
    return md;
}

}  // namespace

class CertBundle::SigningKey {
public:
    explicit SigningKey(Pkey key) : key_(std::move(key)) {}
    [[nodiscard]] EVP_PKEY* get() const noexcept { return key_.get(); }

private:
    Pkey key_;
};

CertBundle::CertBundle(std::unique_ptr<SigningKey> key, std::string subject_text, std::string serial_decimal,
                       Instant not_after)
    : key_(std::move(key)),
      subject_text_(std::move(subject_text)),
      serial_decimal_(std::move(serial_decimal)),
      not_after_(not_after) {}

CertBundle::~CertBundle() = default;

Result<std::shared_ptr<const CertBundle>> CertBundle::load(std::string_view path, std::string_view password) {
    crypto::ErrorQueueMark mark;
    auto file = read_file(std::string(path));
    if (!file) return std::unexpected(std::move(file.error()));

    auto pfx = pkcs12::Pfx::parse(*file);
    if (!pfx) return cert_error(Kind::CertFileReadError);

    // The bags are gathered once for the key and the certificates; the key bags are decrypted
    // up to the first that decrypts. A file that needs more key derivation than the budget is
    // not a certificate file we read.
    pkcs12::DerivationBudget budget;
    auto bags = pfx->bags(password, budget);
    if (budget.exhausted()) return cert_error(Kind::CertFileReadError);
    if (!bags) return cert_error(Kind::KeyError);
    auto key_info = pkcs12::first_key(*bags, password, budget);
    if (budget.exhausted()) return cert_error(Kind::CertFileReadError);
    if (!key_info) return cert_error(Kind::PasswordError);
    Pkey key = rsa_key(*key_info);
    if (!key) return cert_error(Kind::PrivateKeyGenerateError);

    const auto certs = pkcs12::x509_certificates(*bags);
    // A file without a certificate, or whose first certificate does not decode, is not
    // usable as a certificate file.
    if (certs.empty()) return cert_error(Kind::CertFileReadError);
    auto fields = x509::read_certificate(certs.front());
    if (!fields) return cert_error(Kind::CertFileReadError);

    return std::shared_ptr<const CertBundle>(new CertBundle(std::make_unique<SigningKey>(std::move(key)),
                                                            std::move(fields->subject_text),
                                                            std::move(fields->serial_decimal), fields->not_after));
}

bool CertBundle::subject_contains(std::string_view personal_id) const {
    std::string needle = "CN=";
    needle += personal_id;
    return subject_text_.find(needle) != std::string::npos;
}

Result<std::string> CertBundle::sign(std::string_view text) const {
    crypto::ErrorQueueMark mark;
    const auto failed = [] { return cert_error(Kind::PrivateKeyGenerateError); };
    EVP_PKEY* key = key_->get();
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());  // NOLINT
    auto signer = pkcs1_sha1_signer(key);
    std::size_t length = 0;
    if (!signer || EVP_DigestSign(signer.get(), nullptr, &length, data, text.size()) != 1) return failed();
    std::vector<std::uint8_t> signature(length);
    if (EVP_DigestSign(signer.get(), signature.data(), &length, data, text.size()) != 1) return failed();
    signature.resize(length);
    // No verification here: the key's numbers were checked to belong together when it was
    // loaded, and OpenSSL checks each CRT result under the public exponent, falling back to
    // the plain exponent when it is wrong.
    const int modulus = EVP_PKEY_get_size(key);
    if (modulus > 0 && signature.size() < static_cast<std::size_t>(modulus)) {
        signature.insert(signature.begin(), static_cast<std::size_t>(modulus) - signature.size(), 0);
    }
    return base64::encode(signature);
}

}  // namespace sdk_core::cert
