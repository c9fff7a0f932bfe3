#include "cert/crypto.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/provider.h>

namespace sdk_core::cert::crypto {
namespace {

// Built once and kept for the life of the process: OpenSSL's own exit handler tears the
// library down, so nothing here is freed by us.
struct Facilities {
    OSSL_LIB_CTX* ctx = nullptr;
    EVP_CIPHER* des3 = nullptr;
    EVP_CIPHER* rc2_40 = nullptr;
    EVP_KDF* kdf = nullptr;
};

const Facilities& facilities() {
    static const Facilities f = [] {
        ErrorQueueMark mark;
        Facilities out;
        out.ctx = OSSL_LIB_CTX_new();
        if (out.ctx == nullptr) return out;
        OSSL_PROVIDER_load(out.ctx, "default");
        OSSL_PROVIDER_load(out.ctx, "legacy");
        out.des3 = EVP_CIPHER_fetch(out.ctx, "DES-EDE3-CBC", nullptr);
        out.rc2_40 = EVP_CIPHER_fetch(out.ctx, "RC2-40-CBC", nullptr);
        out.kdf = EVP_KDF_fetch(out.ctx, "PKCS12KDF", nullptr);
        return out;
    }();
    return f;
}

}  // namespace

OSSL_LIB_CTX* context() { return facilities().ctx; }
const EVP_CIPHER* des_ede3_cbc() { return facilities().des3; }
const EVP_CIPHER* rc2_40_cbc() { return facilities().rc2_40; }
EVP_KDF* pkcs12_kdf() { return facilities().kdf; }

ErrorQueueMark::ErrorQueueMark() { ERR_set_mark(); }
ErrorQueueMark::~ErrorQueueMark() { ERR_pop_to_mark(); }

}  // namespace sdk_core::cert::crypto
