// The OpenSSL facilities the certificate code uses, all taken from a library context of our
// own that holds the default and legacy providers. OpenSSL's process-wide defaults are never
// changed: other users of the library in the same process (Python's ssl and hashlib) keep
// what they had.
#pragma once

#include <openssl/types.h>

namespace sdk_core::cert::crypto {

OSSL_LIB_CTX* context();
const EVP_CIPHER* des_ede3_cbc();
// Null when the legacy provider could not be loaded.
const EVP_CIPHER* rc2_40_cbc();
EVP_KDF* pkcs12_kdf();

// Keeps the calling thread's OpenSSL error queue as it was: errors raised while this lives
// are dropped when it goes.
class ErrorQueueMark {
public:
    ErrorQueueMark();
    ~ErrorQueueMark();
    ErrorQueueMark(const ErrorQueueMark&) = delete;
    ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
};

}  // namespace sdk_core::cert::crypto
