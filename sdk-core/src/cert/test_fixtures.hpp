// Test aid: certificate files made at test time by tools that are not ours (the openssl
// command, Python's cryptography, OpenSSL's own PKCS#12 encryption) and a small DER builder for
// file shapes no tool makes. Everything lives in a private temporary folder per process.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace sdk_core::cert::fixtures {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A folder of its own, removed with everything in it when this goes.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tavik-cert-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const fs::path& path() const { return path_; }
    [[nodiscard]] fs::path operator/(std::string_view name) const { return path_ / name; }

private:
    fs::path path_;
};

// The folder shared by the fixtures of this test process.
inline const TempDir& process_dir() {
    static const TempDir dir;
    return dir;
}

inline std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}
inline std::string quote(const fs::path& p) { return quote(p.string()); }

inline Bytes read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_bytes(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));  // NOLINT
}

inline void write_text(const fs::path& p, std::string_view s) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

// Runs a shell command; a failure is reported with the command's output and yields false.
inline bool run(const std::string& command) {
    static int counter = 0;
    const fs::path log = process_dir() / ("command-" + std::to_string(++counter) + ".log");
    const int status = std::system((command + " >" + quote(log) + " 2>&1").c_str());
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    ADD_FAILURE() << "command failed: " << command << "\n" << read_text(log);
    return false;
}

inline std::string openssl() { return "openssl"; }

// Runs a Python script with the test interpreter.
inline bool run_python(std::string_view script, const std::string& args) {
    static int counter = 0;
    const fs::path file = process_dir() / ("script-" + std::to_string(++counter) + ".py");
    write_text(file, script);
    return run(quote(std::string(TAVIK_TEST_PYTHON)) + " " + quote(file) + " " + args);
}

// One RSA key with its PEM and PKCS#8 DER forms, made by the openssl command.
struct RsaKey {
    fs::path pem;
    Bytes pkcs8;
};

inline RsaKey make_rsa_key(const std::string& name, int bits) {
    const auto& dir = process_dir();
    RsaKey key{dir / (name + ".pem"), {}};
    const fs::path der = dir / (name + ".p8.der");
    run(openssl() + " genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) + " -out " +
        quote(key.pem));
    run(openssl() + " pkcs8 -topk8 -nocrypt -outform DER -in " + quote(key.pem) + " -out " + quote(der));
    key.pkcs8 = read_bytes(der);
    return key;
}

// The RSA-1024 key of this process, made on first use.
inline const RsaKey& rsa1024() {
    static const RsaKey key = make_rsa_key("rsa1024", 1024);
    return key;
}

// A self-signed certificate of the process key with subject C=TW, O=Example, CN=A123456789
// (in that order) and serial number 256.
struct Certificate {
    fs::path pem;
    Bytes der;
};

inline Certificate make_openssl_cert(const std::string& name, const RsaKey& key, const std::string& subject,
                                     const std::string& serial) {
    const auto& dir = process_dir();
    Certificate cert{dir / (name + ".pem"), {}};
    const fs::path der = dir / (name + ".der");
    run(openssl() + " req -x509 -new -key " + quote(key.pem) + " -subj " + quote(subject) +
        " -days 3650 -set_serial " + serial + " -out " + quote(cert.pem));
    run(openssl() + " x509 -in " + quote(cert.pem) + " -outform DER -out " + quote(der));
    cert.der = read_bytes(der);
    return cert;
}

inline const Certificate& customer_cert() {
    static const Certificate cert =
        make_openssl_cert("customer", rsa1024(), "/C=TW/O=Example/CN=A123456789", "256");
    return cert;
}

// A PKCS#12 file made by `openssl pkcs12 -export` with the given extra options.
inline fs::path openssl_p12(const fs::path& out, const std::string& options, const std::string& password,
                            const RsaKey& key = rsa1024(), const Certificate& cert = customer_cert()) {
    run(openssl() + " pkcs12 -export " + options + " -inkey " + quote(key.pem) + " -in " + quote(cert.pem) +
        " -passout " + quote("pass:" + password) + " -out " + quote(out));
    return out;
}

// The Base64 signature that the openssl command makes of `text` with SHA-1 and the key.
inline std::string openssl_signature(const RsaKey& key, std::string_view text) {
    static int counter = 0;
    const auto& dir = process_dir();
    const std::string n = std::to_string(++counter);
    const fs::path msg = dir / ("msg-" + n);
    const fs::path sig = dir / ("sig-" + n + ".b64");
    write_text(msg, text);
    run(openssl() + " dgst -sha1 -sign " + quote(key.pem) + " " + quote(msg) + " | " + openssl() +
        " base64 -A -out " + quote(sig));
    return read_text(sig);
}

// Certificates made by Python's cryptography: each job names the subject as a list of RDNs,
// each a list of (OID, value, ASN.1 string type), the serial number and notAfter.
struct NamePair {
    std::string oid;
    std::string value;  // UTF-8
    std::string type = "UTF8String";
};
struct CertJob {
    std::vector<std::vector<NamePair>> subject;
    std::string serial = "1";                  // Python integer literal
    std::int64_t not_after = 4102444800;       // Unix seconds
};

inline std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

inline constexpr std::string_view kMakeCertsScript = R"PY(
import datetime, json, sys
from cryptography import x509
from cryptography.x509.name import _ASN1Type
from cryptography.x509.oid import ObjectIdentifier
from cryptography.hazmat.primitives import hashes, serialization

utc = datetime.timezone.utc
plan = json.load(open(sys.argv[1], encoding="utf-8"))
key = serialization.load_pem_private_key(open(plan["key"], "rb").read(), None)
for job in plan["jobs"]:
    name = x509.Name([
        x509.RelativeDistinguishedName([
            x509.NameAttribute(ObjectIdentifier(oid), value, _ASN1Type[kind]) for oid, value, kind in rdn
        ])
        for rdn in job["subject"]
    ])
    cert = (x509.CertificateBuilder()
            .subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(int(job["serial"], 0))
            .not_valid_before(datetime.datetime(2000, 1, 1, tzinfo=utc))
            .not_valid_after(datetime.datetime.fromtimestamp(job["not_after"], utc))
            .sign(key, hashes.SHA256()))
    open(job["out"], "wb").write(cert.public_bytes(serialization.Encoding.DER))
)PY";

// Makes every job's certificate (signed with `key`) in one run; returns their DER in order.
inline std::vector<Bytes> python_certs(const std::vector<CertJob>& jobs, const RsaKey& key = rsa1024()) {
    static int counter = 0;
    const auto& dir = process_dir();
    const std::string batch = "pycert-" + std::to_string(++counter);
    std::string plan = "{\"key\":" + json_string(key.pem.string()) + ",\"jobs\":[";
    std::vector<fs::path> outs;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto& job = jobs[i];
        outs.push_back(dir / (batch + "-" + std::to_string(i) + ".der"));
        if (i > 0) plan += ",";
        plan += "{\"out\":" + json_string(outs.back().string()) + ",\"serial\":" + json_string(job.serial) +
                ",\"not_after\":" + std::to_string(job.not_after) + ",\"subject\":[";
        for (std::size_t r = 0; r < job.subject.size(); ++r) {
            if (r > 0) plan += ",";
            plan += "[";
            for (std::size_t p = 0; p < job.subject[r].size(); ++p) {
                const auto& pair = job.subject[r][p];
                if (p > 0) plan += ",";
                plan += "[" + json_string(pair.oid) + "," + json_string(pair.value) + "," + json_string(pair.type) + "]";
            }
            plan += "]";
        }
        plan += "]}";
    }
    plan += "]}";
    const fs::path plan_file = dir / (batch + ".json");
    write_text(plan_file, plan);
    std::vector<Bytes> ders;
    if (!run_python(kMakeCertsScript, quote(plan_file))) return ders;
    for (const auto& out : outs) ders.push_back(read_bytes(out));
    return ders;
}

// A small DER writer (with an indefinite-length form for constructed values).
namespace der {

inline Bytes length(std::size_t n) {
    if (n < 0x80) return {static_cast<std::uint8_t>(n)};
    Bytes digits;
    for (; n != 0; n >>= 8) digits.insert(digits.begin(), static_cast<std::uint8_t>(n & 0xFF));
    digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | digits.size()));
    return digits;
}

inline Bytes tlv(std::uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    const Bytes len = length(content.size());
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Whether constructed values are written with indefinite lengths.
inline bool& indefinite() {
    static bool value = false;
    return value;
}

inline Bytes constructed(std::uint8_t tag, const Bytes& content) {
    if (!indefinite()) return tlv(tag, content);
    Bytes out{tag, 0x80};
    out.insert(out.end(), content.begin(), content.end());
    out.push_back(0);
    out.push_back(0);
    return out;
}

inline Bytes seq(std::initializer_list<Bytes> parts) { return constructed(0x30, cat(parts)); }
inline Bytes set(std::initializer_list<Bytes> parts) { return constructed(0x31, cat(parts)); }
inline Bytes ctx0(std::initializer_list<Bytes> parts) { return constructed(0xA0, cat(parts)); }
// In the indefinite form, an OCTET STRING is written constructed, in segments of 7 octets.
inline Bytes octets(const Bytes& b) {
    if (!indefinite()) return tlv(0x04, b);
    Bytes segments;
    for (std::size_t i = 0; i < b.size(); i += 7) {
        const Bytes s = tlv(0x04, Bytes(b.begin() + static_cast<std::ptrdiff_t>(i),
                                        b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), i + 7))));
        segments.insert(segments.end(), s.begin(), s.end());
    }
    return constructed(0x24, segments);
}
inline Bytes null() { return {0x05, 0x00}; }
inline Bytes integer(std::uint64_t v) {
    Bytes c;
    do {
        c.insert(c.begin(), static_cast<std::uint8_t>(v & 0xFF));
        v >>= 8;
    } while (v != 0);
    if ((c.front() & 0x80) != 0) c.insert(c.begin(), 0);
    return tlv(0x02, c);
}
inline Bytes oid(std::string_view dotted) {
    std::vector<std::uint64_t> arcs;
    std::uint64_t v = 0;
    for (char c : dotted) {
        if (c == '.') {
            arcs.push_back(v);
            v = 0;
        } else {
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
        }
    }
    arcs.push_back(v);
    Bytes c;
    auto put = [&c](std::uint64_t x) {
        Bytes tmp;
        do {
            tmp.insert(tmp.begin(), static_cast<std::uint8_t>((x & 0x7F) | (tmp.empty() ? 0 : 0x80)));
            x >>= 7;
        } while (x != 0);
        c.insert(c.end(), tmp.begin(), tmp.end());
    };
    put(arcs[0] * 40 + arcs[1]);
    for (std::size_t i = 2; i < arcs.size(); ++i) put(arcs[i]);
    return tlv(0x06, c);
}
inline Bytes string(std::uint8_t tag, std::string_view s) { return tlv(tag, Bytes(s.begin(), s.end())); }

}  // namespace der

// PKCS#12 pieces.
namespace p12 {

inline constexpr std::string_view kData = "1.2.840.113549.1.7.1";
inline constexpr std::string_view kEncryptedData = "1.2.840.113549.1.7.6";

// Encryption with pbeWithSHAAnd3-KeyTripleDES-CBC by OpenSSL's own implementation: the DER of
// the AlgorithmIdentifier and the ciphertext.
struct Encrypted {
    Bytes algorithm;
    Bytes ciphertext;
};
inline Encrypted encrypt_3des(std::string_view password, const Bytes& plain, int iterations = 3,
                              int nid = NID_pbe_WithSHA1And3_Key_TripleDES_CBC) {
    Encrypted out;
    const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    X509_ALGOR* alg = PKCS5_pbe_set(nid, iterations, salt, sizeof salt);
    unsigned char* der = nullptr;
    const int der_len = i2d_X509_ALGOR(alg, &der);
    out.algorithm.assign(der, der + der_len);
    OPENSSL_free(der);
    unsigned char* data = nullptr;
    int data_len = 0;
    if (PKCS12_pbe_crypt_ex(alg, password.data(), static_cast<int>(password.size()), plain.data(),
                            static_cast<int>(plain.size()), &data, &data_len, 1, nullptr, nullptr) == nullptr) {
        ADD_FAILURE() << "PKCS12_pbe_crypt_ex failed";
    }
    out.ciphertext.assign(data, data + data_len);
    OPENSSL_free(data);
    X509_ALGOR_free(alg);
    return out;
}

// [0] IMPLICIT OCTET STRING; constructed from segments in the indefinite form.
inline Bytes implicit_octets(const Bytes& b) {
    if (!der::indefinite()) return der::tlv(0x80, b);
    Bytes c = der::octets(b);  // constructed 0x24 ... : keep its inside, retag as [0]
    c[0] = 0xA0;
    return c;
}

inline Bytes data_content(const Bytes& inner) { return der::seq({der::oid(kData), der::ctx0({der::octets(inner)})}); }

inline Bytes encrypted_content(const Encrypted& e) {
    return der::seq({der::oid(kEncryptedData),
                     der::ctx0({der::seq({der::integer(0), der::seq({der::oid(kData), e.algorithm,
                                                                        implicit_octets(e.ciphertext)})})})});
}

inline Bytes cert_bag(const Bytes& cert_der) {
    return der::seq({der::oid("1.2.840.113549.1.12.10.1.3"),
                     der::ctx0({der::seq({der::oid("1.2.840.113549.1.9.22.1"), der::ctx0({der::octets(cert_der)})})})});
}

inline Bytes shrouded_key_bag(const Encrypted& e) {
    return der::seq({der::oid("1.2.840.113549.1.12.10.1.2"),
                     der::ctx0({der::seq({e.algorithm, der::octets(e.ciphertext)})})});
}

inline Bytes safe_contents(std::initializer_list<Bytes> bags) { return der::seq(bags); }

inline Bytes pfx(const Bytes& auth_safe_content, std::uint64_t version = 3, const Bytes& mac = {}) {
    return der::seq({der::integer(version), auth_safe_content, mac});
}

// A file holding the certificates in a plain content and the key in a shrouded key bag.
inline Bytes simple(const Bytes& key_pkcs8, const std::vector<Bytes>& certs, std::string_view password) {
    Bytes bags;
    for (const auto& c : certs) {
        const Bytes b = cert_bag(c);
        bags.insert(bags.end(), b.begin(), b.end());
    }
    const Bytes key_bag = shrouded_key_bag(encrypt_3des(password, key_pkcs8));
    bags.insert(bags.end(), key_bag.begin(), key_bag.end());
    return pfx(data_content(der::seq({data_content(der::constructed(0x30, bags))})));
}

}  // namespace p12

}  // namespace sdk_core::cert::fixtures
