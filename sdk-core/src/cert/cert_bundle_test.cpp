/*
 * Tests CertBundle::load, and the bundle it returns, against PKCS#12 files made by the openssl
 * command, by the Python cryptography package and by the fixtures' own builders. Built files are
 * written into a TempDir and loaded by path. Each failure case checks the exact CertError kind and
 * text. Further tests cover the 1 MiB file limit, the per-file key-derivation budget, subject text
 * and its CN check, serial and expiry conversion, signatures compared with an independent signer,
 * one bundle shared across threads, and OpenSSL's process defaults and error queue staying as they
 * were.
 */
#include "cert/cert_bundle.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/provider.h>

#include "base64.hpp"
#include "cert/test_fixtures.hpp"

namespace sdk_core::cert {
namespace {

namespace fx = fixtures;
namespace der = fixtures::der;
namespace p12 = fixtures::p12;
using fx::Bytes;
using tavik::types::CertError;
using Kind = CertError::Kind;

// The subject text load must give for fixtures::customer_cert(); several tests compare against it.
const std::string kCustomerSubject = "CN=A123456789,O=Example,C=TW";

using Loaded = Result<std::shared_ptr<const CertBundle>>;

// Takes a filesystem path so tests can pass TempDir paths directly.
Loaded load(const fx::fs::path& path, std::string_view password) { return CertBundle::load(path.string(), password); }

// Writes builder octets to a file of the test's folder and loads it.
Loaded load_bytes(const fx::TempDir& dir, const Bytes& file, std::string_view password) {
    // Counts across the whole run, so each built file gets a fresh name and never overwrites an
    // earlier one in the same folder.
    static int counter = 0;
    const auto path = dir / ("built-" + std::to_string(++counter) + ".p12");
    fx::write_bytes(path, file);
    return load(path, password);
}

// Text for failure output: the error's message, or "loaded" when a failure was expected.
std::string describe(const Loaded& r) { return r ? std::string("loaded") : r.error().message(); }

// Loaded when `want` is empty, else failed with that kind of error.
void expect_outcome(const Loaded& r, std::optional<CertError::Kind> want) {
    if (!want) {
        EXPECT_TRUE(r.has_value()) << describe(r);
    } else if (r) {
        ADD_FAILURE() << "loaded";
    } else {
        // Compares the whole Error with one built from the wanted kind alone.
        EXPECT_EQ(r.error(), Error(CertError{*want}));
    }
}

// Writes a PKCS#12 file with the cryptography package, taking from argv the key PEM, the
// certificate DER, the output path, the password and a scheme. The scheme "3des" encrypts the key
// and the certificates with PBES1 SHA-1 3DES at 2048 KDF rounds; any other scheme takes the
// package's best available encryption.
constexpr std::string_view kCryptographyP12Script = R"PY(
import sys
from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.serialization import pkcs12
key_pem, cert_der, out, password, scheme = sys.argv[1:6]
key = serialization.load_pem_private_key(open(key_pem, "rb").read(), None)
cert = x509.load_der_x509_certificate(open(cert_der, "rb").read())
if scheme == "3des":
    enc = (serialization.PrivateFormat.PKCS12.encryption_builder().kdf_rounds(2048)
           .key_cert_algorithm(pkcs12.PBES.PBESv1SHA1And3KeyTripleDESCBC).build(password.encode()))
else:
    enc = serialization.BestAvailableEncryption(password.encode())
open(out, "wb").write(pkcs12.serialize_key_and_certificates(b"customer", key, cert, None, enc))
)PY";

// The certificate is written as DER beside the output. The scheme is passed unquoted, so it must
// be a single shell word.
fx::fs::path cryptography_p12(const fx::TempDir& dir, const std::string& name, const std::string& password,
                              const std::string& scheme) {
    const auto cert = dir / (name + ".der");
    const auto out = dir / (name + ".p12");
    fx::write_bytes(cert, fx::customer_cert().der);
    fx::run_python(kCryptographyP12Script, fx::quote(fx::rsa1024().pem) + " " + fx::quote(cert) + " " +
                                               fx::quote(out) + " " + fx::quote(password) + " " + scheme);
    return out;
}

// Every file holds the same rsa1024 key and customer certificate, so each must give the same
// subject, serial and signature.
TEST(CertBundleLoad, FilesOfIndependentToolsLoad) {
    fx::TempDir dir;
    // Computed once by openssl and compared with each file's Base64 signature.
    const std::string want_signature = fx::openssl_signature(fx::rsa1024(), "A123456789");
    const std::pair<std::string, fx::fs::path> files[] = {
        {"openssl -legacy", fx::openssl_p12(dir / "legacy.p12", "-legacy", "pw")},
        {"openssl 3DES", fx::openssl_p12(dir / "3des.p12", "-certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES", "pw")},
        {"openssl plain certificates", fx::openssl_p12(dir / "plain.p12", "-certpbe NONE -keypbe PBE-SHA1-3DES", "pw")},
        {"openssl without MAC", fx::openssl_p12(dir / "nomac.p12", "-legacy -nomac", "pw")},
        {"cryptography 3DES", cryptography_p12(dir, "py", "pw", "3des")},
    };
    for (const auto& [name, path] : files) {
        SCOPED_TRACE(name);
        auto bundle = load(path, "pw");
        ASSERT_TRUE(bundle.has_value()) << describe(bundle);
        const auto& b = **bundle;
        EXPECT_EQ(b.subject_text(), kCustomerSubject);
        EXPECT_EQ(b.serial_decimal(), "256");
        auto signature = b.sign("A123456789");
        ASSERT_TRUE(signature.has_value());
        EXPECT_EQ(*signature, want_signature);
    }
}

// The password has multi-octet UTF-8 characters. Both it and the empty password must open files
// openssl made with them.
TEST(CertBundleLoad, PasswordsBeyondAscii) {
    fx::TempDir dir;
    const std::string password = "\xE5\xAF\x86\xE7\xA2\xBC p\xC3\xA4\xF0\x9F\x98\x80";  // CJK, Latin-1, emoji
    auto bundle = load(fx::openssl_p12(dir / "utf8.p12", "-legacy", password), password);
    ASSERT_TRUE(bundle.has_value()) << describe(bundle);
    EXPECT_EQ((*bundle)->subject_text(), kCustomerSubject);
    auto empty = load(fx::openssl_p12(dir / "empty.p12", "-legacy", ""), "");
    ASSERT_TRUE(empty.has_value()) << describe(empty);
}

// One refused file. make writes or names the file inside the folder and returns its path; want is
// the full CertError, OS text included, that load must return.
struct FailureCase {
    std::string name;
    std::function<fx::fs::path(const fx::TempDir&)> make;
    std::string password;
    CertError want;
};

TEST(CertBundleLoad, EachFailureIsItsCertError) {
    fx::TempDir dir;
    const std::string pw = "pw";
    const Bytes key = fx::rsa1024().pkcs8;
    const Bytes cert = fx::customer_cert().der;
    // built writes its fixed octets only when the case runs, into the case's folder. tool does the
    // same through openssl_p12 with the given options.
    auto built = [](const std::string& name, Bytes file) {
        return [name, file = std::move(file)](const fx::TempDir& d) {
            fx::write_bytes(d / name, file);
            return d / name;
        };
    };
    auto tool = [pw](const std::string& name, const std::string& options) {
        return [name, options, pw](const fx::TempDir& d) { return fx::openssl_p12(d / name, options, pw); };
    };
    Bytes broken_key = key;  // the last octet belongs to the CRT coefficient
    broken_key.back() ^= 0x01;
    // A certificate followed by one extra octet, which the certificate reader must refuse.
    Bytes cert_and_more = cert;
    cert_and_more.push_back(0);
    // Each row fails at a different step of load. Open failures carry the OS message, and a file
    // that is no PFX is CertFileReadError. Bags that cannot be decrypted, such as RC2 certificates
    // under a wrong password or PBES2 content, give KeyError. When no key bag decrypts, the result
    // is PasswordError. A key that is not a consistent RSA pair gives PrivateKeyGenerateError, and
    // a missing or undecodable first certificate gives CertFileReadError.
    const FailureCase cases[] = {
        {"missing file", [](const fx::TempDir& d) { return d / "missing.p12"; }, pw,
         {Kind::CertFileOpenFail, "No such file or directory"}},
        {"a folder", [](const fx::TempDir& d) { return d.path(); }, pw, {Kind::CertFileOpenFail, "Is a directory"}},
        {"a path with a NUL inside",
         [pw](const fx::TempDir& d) {
             // A real file exists at the part before the NUL, so a load that stopped at the NUL
             // would succeed; Invalid argument shows the whole path was refused.
             fx::openssl_p12(d / "nul", "-legacy", pw);
             return fx::fs::path((d / "nul").string() + std::string(1, '\0') + "more");
         },
         pw, {Kind::CertFileOpenFail, "Invalid argument"}},
        {"empty file", built("empty.p12", {}), pw, {Kind::CertFileReadError}},
        {"text file", built("text.p12", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}), pw, {Kind::CertFileReadError}},
        {"trailing octet",
         [&](const fx::TempDir& d) {
             // A tool-made file with one octet appended, which PFX parsing must refuse.
             Bytes f = fx::read_bytes(fx::openssl_p12(d / "t.p12", "-legacy", pw));
             f.push_back(0);
             fx::write_bytes(d / "trailing.p12", f);
             return d / "trailing.p12";
         },
         pw, {Kind::CertFileReadError}},
        {"wrong password, RC2 certificates", tool("legacy.p12", "-legacy"), "wrong", {Kind::KeyError}},
        {"PBES2 throughout", tool("modern.p12", ""), pw, {Kind::KeyError}},
        // Fixed salt, key octets and passwords: a wrong key that passes the pad test by chance
        // (see the next test) cannot make this row flaky.
        {"wrong password, plain certificates", built("wrong-pw.p12", p12::simple(Bytes(40, 0x30), {cert}, pw)),
         "wrong", {Kind::PasswordError}},
        {"PBES2 key, plain certificates", tool("modern-key.p12", "-certpbe NONE"), pw, {Kind::PasswordError}},
        {"no key", tool("nokeys.p12", "-legacy -nokeys"), pw, {Kind::PasswordError}},
        {"no certificate", tool("nocerts.p12", "-legacy -nocerts"), pw, {Kind::CertFileReadError}},
        {"EC key",
         [pw](const fx::TempDir& d) {
             // The fixture key type holds the EC key's PEM path, with its other field left empty.
             // load must refuse the key because it is not RSA.
             fx::RsaKey ec{d / "ec.pem", {}};
             fx::run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + fx::quote(ec.pem));
             const auto ec_cert = fx::make_openssl_cert("ec-cert", ec, "/CN=A123456789", "1");
             return fx::openssl_p12(d / "ec.p12", "-legacy", pw, ec, ec_cert);
         },
         pw, {Kind::PrivateKeyGenerateError}},
        {"RSA numbers that are no key pair", built("broken.p12", p12::simple(broken_key, {cert}, pw)), pw,
         {Kind::PrivateKeyGenerateError}},
        {"key bag holding no PKCS#8", built("junk-key.p12", p12::simple(Bytes(40, 0x30), {cert}, pw)), pw,
         {Kind::PrivateKeyGenerateError}},
        {"certificate bag holding no certificate",
         built("junk-cert.p12", p12::simple(key, {Bytes{0x30, 0x03, 0x02, 0x01, 0x01}}, pw)), pw,
         {Kind::CertFileReadError}},
        {"certificate with a trailing octet", built("cert-more.p12", p12::simple(key, {cert_and_more}, pw)), pw,
         {Kind::CertFileReadError}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = load(c.make(dir), c.password);
        ASSERT_FALSE(r.has_value());
        // The error must be a CertError. Its value and its message must both match, so the OS text
        // is checked as well.
        const auto* e = r.error().get_if<CertError>();
        ASSERT_NE(e, nullptr) << r.error().message();
        EXPECT_EQ(*e, c.want);
        EXPECT_EQ(r.error().message(), c.want.message());
    }
    // An open failure's message joins a fixed prefix with the OS text.
    EXPECT_EQ(CertError(Kind::CertFileOpenFail, "No such file or directory").message(),
              "The cert file location my be wrong No such file or directory");
}

// Only a regular file is read: a FIFO, a device or a socket is refused before anything is read
// from it. Runs in a child process with an alarm, so a load that blocked ends the child, not the
// suite.
TEST(CertBundleLoad, OnlyARegularFileIsRead) {
    // In threadsafe style the child runs this test afresh from the start, so it makes its own FIFO
    // and socket before reaching EXPECT_EXIT.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fx::TempDir dir;
    const auto fifo = dir / "fifo.p12";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto socket_path = dir / "socket.p12";
    // Binding leaves a socket-type entry at socket_path; the socket never listens.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a fixed array, so the path and its NUL must fit before strcpy.
    ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());  // NOLINT
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);  // NOLINT
    const std::pair<fx::fs::path, std::string> cases[] = {
        {fifo, "Invalid argument"},            // no writer: a plain open waits for one for ever
        {"/dev/zero", "Invalid argument"},     // endless
        {"/dev/null", "Invalid argument"},
        {socket_path, "No such device or address"},
    };
    EXPECT_EXIT(
        {
            ::alarm(60);
            int wrong = 0;
            for (const auto& [path, text] : cases) {
                auto r = load(path, "pw");
                // Each path must fail as an open failure with exactly that OS text; any other
                // outcome is printed and counted.
                if (r || r.error() != Error(CertError{Kind::CertFileOpenFail, text})) {
                    std::fprintf(stderr, "%s: %s\n", path.c_str(), describe(r).c_str());
                    // The count becomes the exit status, so 0 means every case passed. The folder
                    // is removed by hand because std::exit does not run the TempDir's destructor.
                    ++wrong;
                }
            }
            std::error_code ec;
            fx::fs::remove_all(dir.path(), ec);
            std::exit(wrong);
        },
        ::testing::ExitedWithCode(0), "");
    ::close(sock);
}

// A certificate file is small: one of up to 1 MiB is read, a larger one is refused unread.
TEST(CertBundleLoad, FilesOverOneMebibyteAreRefused) {
    fx::TempDir dir;
    // A 3DES-shrouded key bag and a plain certificate bag, built once and reused for every size.
    const Bytes key_bag = p12::shrouded_key_bag(p12::encrypt_3des("pw", fx::rsa1024().pkcs8));
    const Bytes cert_bag = p12::cert_bag(fx::customer_cert().der);
    // A valid file grown by a secret bag of `padding` octets.
    auto file_with = [&](std::size_t padding) {
        // The secret bag's value is `padding` octets of 7, so the file grows by exactly that many
        // octets plus headers.
        const Bytes secret = der::seq({der::oid("1.2.840.113549.1.12.10.1.5"), der::ctx0({der::octets(Bytes(padding, 7))})});
        return p12::pfx(p12::data_content(der::seq({p12::data_content(der::seq({cert_bag, key_bag, secret}))})));
    };
    constexpr std::size_t kMiB = 1 << 20;
    // For padding between 512 KiB and 4 MiB every enclosing DER length takes three octets
    // (0x080000 and 0x400000 both do). The headers therefore add the same overhead at every size,
    // and size − overhead gives the wanted total exactly, as the ASSERT below checks.
    const std::size_t overhead = file_with(kMiB / 2).size() - kMiB / 2;  // the same for any size near 1 MiB
    const std::pair<std::size_t, std::optional<Kind>> cases[] = {
        {kMiB, std::nullopt},
        {kMiB + 1, Kind::CertFileReadError},
        {4 * kMiB, Kind::CertFileReadError},
    };
    for (const auto& [size, want] : cases) {
        SCOPED_TRACE(size);
        const Bytes file = file_with(size - overhead);
        ASSERT_EQ(file.size(), size);
        // Exactly 1 MiB loads. One octet more is refused as unreadable, not as an open failure.
        expect_outcome(load_bytes(dir, file, "pw"), want);
    }
}

// An undecryptable key bag whose derivation runs `iterations` rounds: fixed salt, password
// and octets, so it never passes the pad test by chance.
Bytes costly_key_bag(std::uint64_t iterations) {
    // The parameters are an 8-octet salt and `iterations`; the encrypted content is sixteen octets
    // of 7.
    const Bytes algorithm = der::seq({der::oid("1.2.840.113549.1.12.1.3"),
                                      der::seq({der::octets(Bytes(8, 1)), der::integer(iterations)})});
    return p12::shrouded_key_bag(p12::Encrypted{algorithm, Bytes(16, 7)});
}

// One file may cost at most 2,000,000 key-derivation iterations over all its contents and bags;
// a file that needs more is refused instead of holding the login.
TEST(CertBundleLoad, KeyDerivationHasABudgetPerFile) {
    fx::TempDir dir;
    const Bytes cert_bag = p12::cert_bag(fx::customer_cert().der);
    // The real key bag uses 3 iterations, which are the 3 in the case names.
    const Bytes key_bag = p12::shrouded_key_bag(p12::encrypt_3des("pw", fx::rsa1024().pkcs8, 3));
    // All bags sit in one plain SafeContents, so the certificate costs no derivation and only key
    // bags draw on the budget.
    auto file_of = [&](const Bytes& bags) {
        return p12::pfx(p12::data_content(der::seq({p12::data_content(der::constructed(0x30, bags))})));
    };
    struct Case {
        std::string name;
        Bytes bags;
        std::optional<Kind> want;
    };
    // Key bags are tried in order until one decrypts, so every costly bag ahead of the real key
    // gets derived. 1,000,000 + 3 fits the budget. 2,000,000 + 3 exceeds it, and the file is
    // refused as unreadable.
    const Case cases[] = {
        {"1,000,003 iterations", der::cat({cert_bag, costly_key_bag(1'000'000), key_bag}), std::nullopt},
        {"2,000,003 iterations", der::cat({cert_bag, costly_key_bag(1'000'000), costly_key_bag(1'000'000), key_bag}),
         Kind::CertFileReadError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_outcome(load_bytes(dir, file_of(c.bags), "pw"), c.want);
    }
}

// With a wrong password the key bag's padding still checks out about once in 256 files; the
// octets are then read as a key and fail there. Either way the file does not load.
TEST(CertBundleLoad, WrongPasswordOnAToolMadeFileFailsAsPasswordOrKey) {
    fx::TempDir dir;
    // Plain certificates and a 3DES key bag, so the wrong password first shows at the key bag.
    const auto file = fx::openssl_p12(dir / "plain.p12", "-certpbe NONE -keypbe PBE-SHA1-3DES", "secret");
    auto r = load(file, "wrong");
    ASSERT_FALSE(r.has_value());
    const auto* e = r.error().get_if<CertError>();
    ASSERT_NE(e, nullptr) << r.error().message();
    // Which of the two kinds appears varies from one generated file to the next, so both are
    // accepted.
    EXPECT_TRUE(e->kind == Kind::PasswordError || e->kind == Kind::PrivateKeyGenerateError) << e->message();
}

TEST(CertBundleLoad, FirstDecryptableKeyAndFirstCertificateAreUsed) {
    fx::TempDir dir;
    const fx::RsaKey second = fx::make_rsa_key("second", 1024);
    const auto ca = fx::make_openssl_cert("ca", second, "/O=Example/CN=Example CA", "7");
    const std::string pw = "pw";
    // Key bags: one for another password, then the second key, then the process key. The first
    // holds fixed octets, so a wrong key that passes the pad test by chance cannot make this
    // test flaky.
    const Bytes other_octets(40, 0x30);
    // The CA's certificate comes before the customer's, so it is the first certificate and
    // supplies the subject and serial.
    Bytes bags = der::cat({p12::cert_bag(ca.der), p12::cert_bag(fx::customer_cert().der),
                           p12::shrouded_key_bag(p12::encrypt_3des("other", other_octets)),
                           p12::shrouded_key_bag(p12::encrypt_3des(pw, second.pkcs8)),
                           p12::shrouded_key_bag(p12::encrypt_3des(pw, fx::rsa1024().pkcs8))});
    const Bytes file = p12::pfx(p12::data_content(der::seq({p12::data_content(der::constructed(0x30, bags))})));
    auto bundle = load_bytes(dir, file, pw);
    ASSERT_TRUE(bundle.has_value()) << describe(bundle);
    // RDNs come out last first: /O=Example/CN=Example CA reads as CN=Example CA,O=Example.
    EXPECT_EQ((*bundle)->subject_text(), "CN=Example CA,O=Example");
    EXPECT_EQ((*bundle)->serial_decimal(), "7");
    // The customer ID appears only in the second certificate, which is not used, so the check
    // fails.
    EXPECT_FALSE((*bundle)->subject_contains("A123456789"));
    // The signature matches the second key, the first one to decrypt, not rsa1024.
    EXPECT_EQ((*bundle)->sign("x").value_or(""), fx::openssl_signature(second, "x"));
}

TEST(CertBundleSubject, TextAndCheckOfCertificateShapes) {
    // A certificate job (RDNs, each a set of attribute OID, value and optional string type), the
    // subject text wanted, and IDs with the result subject_contains must give.
    struct Shape {
        fx::CertJob job;
        std::string text;
        std::vector<std::pair<std::string, bool>> ids;
    };
    const std::string cn = "2.5.4.3";
    const std::vector<Shape> shapes = {
        {{{{{"2.5.4.6", "TW", "PrintableString"}}, {{"2.5.4.10", "Example"}}, {{cn, "A123456789"}}}},
         "CN=A123456789,O=Example,C=TW",
         {{"A123456789", true}, {"A12345", true}, {"a123456789", false}, {"B123456789", false}, {" A123456789", false}}},
        {{{{{"2.5.4.6", "TW", "PrintableString"}}, {{cn, "A123456789"}, {"2.5.4.5", "42", "PrintableString"}}}},
         "SERIALNUMBER=42+CN=A123456789,C=TW",  // the pairs in stored order: DER sorts the set
         {{"A123456789", true}}},
        {{{{{"2.5.4.6", "TW", "PrintableString"}}, {{cn, "A123456789", "BMPString"}}}},
         "2.5.4.3=#1e140041003100320033003400350036003700380039,C=TW",
         {{"A123456789", false}, {"", false}}},
        {{{{{cn, "#A123456789"}}}}, "CN=\\#A123456789", {{"A123456789", false}, {"\\#A123456789", true}}},
        {{{{{cn, " A123456789 x "}}}}, "CN=\\ A123456789 x\\ ", {{"A123456789", false}}},
        {{{{{"2.5.4.10", "\xE6\xB8\xAC\xE8\xA9\xA6, Inc."}}, {{cn, "A123456789"}}, {{"2.5.4.97", "VATTW-1"}}}},
         "2.5.4.97=#0c0756415454572d31,CN=A123456789,O=\xE6\xB8\xAC\xE8\xA9\xA6\\, Inc.",
         {{"A123456789", true}}},
    };
    std::vector<fx::CertJob> jobs;
    for (const auto& s : shapes) jobs.push_back(s.job);
    // All the certificates come from one run of the Python helper; their count must match before
    // they are indexed by shape.
    const auto certs = fx::python_certs(jobs);
    ASSERT_EQ(certs.size(), shapes.size());
    fx::TempDir dir;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(shapes[i].text);
        auto bundle = load_bytes(dir, p12::simple(fx::rsa1024().pkcs8, {certs[i]}, "pw"), "pw");
        ASSERT_TRUE(bundle.has_value()) << describe(bundle);
        EXPECT_EQ((*bundle)->subject_text(), shapes[i].text);
        for (const auto& [id, want] : shapes[i].ids) EXPECT_EQ((*bundle)->subject_contains(id), want) << id;
    }
}

TEST(CertBundleSerial, DecimalOfTheSerialNumberAtAnyLength) {
    // Serials go to the helper as written. serial_decimal must give the full value, however many
    // octets the signed DER integer takes, well beyond 64 bits.
    const std::pair<std::string, std::string> serials[] = {
        {"0x0100", "256"},
        {"0x80", "128"},  // stored as 00 80
        {"1", "1"},
        {"0x7FFFFFFFFFFFFFFF", "9223372036854775807"},
        {"0xFFFFFFFFFFFFFFFF", "18446744073709551615"},  // nine content octets
        {"0x0123456789ABCDEF0123456789ABCDEF", "1512366075204170929049582354406559215"},
        // Twenty octets.
        {"0x7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "730750818665451459101842416358141509827966271487"},
    };
    std::vector<fx::CertJob> jobs;
    for (const auto& [serial, _] : serials) {
        jobs.push_back({{{{"2.5.4.3", "A123456789"}}}, serial});
    }
    const auto certs = fx::python_certs(jobs);
    ASSERT_EQ(certs.size(), jobs.size());
    fx::TempDir dir;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        auto bundle = load_bytes(dir, p12::simple(fx::rsa1024().pkcs8, {certs[i]}, "pw"), "pw");
        ASSERT_TRUE(bundle.has_value()) << describe(bundle);
        EXPECT_EQ((*bundle)->serial_decimal(), serials[i].second) << serials[i].first;
    }
}

// Serials are written in decimal up to 64 octets; a longer one (whose conversion would cost
// time growing with the square of its length) makes the file unreadable.
TEST(CertBundleSerial, SerialOverSixtyFourOctetsIsRefused) {
    fx::TempDir dir;
    // Sixty-four octets with the top bit clear, so DER stores exactly 64 content octets with no
    // sign octet.
    const std::string sixty_four = "7F" + std::string(126, 'F');
    BIGNUM* value = nullptr;
    // The wanted decimal comes from OpenSSL's own conversion, independent of the code under test.
    ASSERT_GT(BN_hex2bn(&value, sixty_four.c_str()), 0);
    char* decimal = BN_bn2dec(value);
    const std::string want = decimal;
    OPENSSL_free(decimal);
    BN_free(value);
    // Appending FF makes 65 octets, one over the limit, which must be refused as unreadable.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {sixty_four, want},
        {sixty_four + "FF", std::nullopt},
    };
    int n = 0;
    for (const auto& [hex, decimal_text] : cases) {
        SCOPED_TRACE(hex.size() / 2);
        const std::string name = "long-serial-" + std::to_string(++n);
        const auto cert = fx::make_openssl_cert(name, fx::rsa1024(), "/CN=A123456789", "0x" + hex);
        auto r = load_bytes(dir, p12::simple(fx::rsa1024().pkcs8, {cert.der}, "pw"), "pw");
        if (decimal_text) {
            ASSERT_TRUE(r.has_value()) << describe(r);
            EXPECT_EQ((*r)->serial_decimal(), *decimal_text);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), Error(CertError{Kind::CertFileReadError}));
        }
    }
}

TEST(CertBundleExpiry, NotAfterAsAnInstant) {
    // Seconds since the Unix epoch on either side of the 2050 switch from UTCTime to
    // GeneralizedTime, plus the last second of year 9999. Each must come back as Instant{seconds,
    // 0}.
    const std::int64_t instants[] = {
        1706716799,    // 2024-01-31T15:59:59Z, UTCTime
        2524607999,    // 2049-12-31T23:59:59Z, the last UTCTime year
        2524608000,    // 2050-01-01T00:00:00Z, GeneralizedTime
        253402300799,  // 9999-12-31T23:59:59Z
    };
    std::vector<fx::CertJob> jobs;
    for (auto t : instants) jobs.push_back({{{{"2.5.4.3", "A123456789"}}}, "1", t});
    const auto certs = fx::python_certs(jobs);
    ASSERT_EQ(certs.size(), jobs.size());
    fx::TempDir dir;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        auto bundle = load_bytes(dir, p12::simple(fx::rsa1024().pkcs8, {certs[i]}, "pw"), "pw");
        ASSERT_TRUE(bundle.has_value()) << describe(bundle);
        EXPECT_EQ((*bundle)->not_after(), (Instant{instants[i], 0}));
    }
    // Instant::from keeps the sub-second part as nanoseconds: 250 ms becomes 250,000,000 and still
    // orders before the next whole second. whole_seconds drops it.
    const auto t = std::chrono::sys_days{std::chrono::year{2024} / 1 / 31} + std::chrono::hours{15} +
                   std::chrono::minutes{59} + std::chrono::seconds{59} + std::chrono::milliseconds{250};
    EXPECT_EQ(Instant::from(t), (Instant{1706716799, 250000000}));
    EXPECT_LT(Instant::from(t), (Instant{1706716800, 0}));
    EXPECT_EQ((Instant{1706716799, 5}).whole_seconds().time_since_epoch().count(), 1706716799);
}

TEST(CertBundleSign, MatchesAnIndependentSigner) {
    fx::TempDir dir;
    auto loaded = load(fx::openssl_p12(dir / "f.p12", "-legacy", "pw"), "pw");
    ASSERT_TRUE(loaded.has_value()) << describe(loaded);
    const auto& bundle = **loaded;
    // The texts cover the empty string, a plain ID, comma-separated fields, and UTF-8 with quotes
    // and spaces.
    for (std::string_view text : {std::string_view(""), std::string_view("A123456789"),
                                  std::string_view("1,32800,1,0"),
                                  std::string_view("\xE5\xA7\x94\xE8\xA8\x97,\"q\",,a b,")}) {
        auto first = bundle.sign(text);
        ASSERT_TRUE(first.has_value()) << text;
        EXPECT_EQ(*first, fx::openssl_signature(fx::rsa1024(), text)) << text;
        // Signing again gives the same text, since PKCS#1 v1.5 padding has no random part.
        EXPECT_EQ(bundle.sign(text).value_or(""), *first) << text;
        // A 1024-bit modulus gives 128 octets, and Base64 of 128 octets is 4 × ceil(128/3) = 172
        // characters.
        EXPECT_EQ(first->size(), 172u);
        auto raw = base64::decode(*first);
        ASSERT_TRUE(raw.has_value());
        EXPECT_EQ(raw->size(), 128u);
    }
}

TEST(CertBundleSign, TwoThousandBitKeyGivesThreeHundredFortyFourCharacters) {
    fx::TempDir dir;
    const fx::RsaKey key = fx::make_rsa_key("rsa2048", 2048);
    const auto cert = fx::make_openssl_cert("cert2048", key, "/CN=A123456789", "1");
    auto loaded = load(fx::openssl_p12(dir / "f.p12", "-legacy", "pw", key, cert), "pw");
    ASSERT_TRUE(loaded.has_value()) << describe(loaded);
    auto signature = (*loaded)->sign("A123456789");
    ASSERT_TRUE(signature.has_value());
    // 2048 bits are 256 octets, which Base64 writes as 4 × ceil(256/3) = 344 characters.
    EXPECT_EQ(signature->size(), 344u);
    EXPECT_EQ(*signature, fx::openssl_signature(key, "A123456789"));
}

// The numbers of an RSA key as they stand in the file: n, e, d, p, q, dP, dQ, qInv.
using RsaNumbers = std::array<BIGNUM*, 8>;

// The DER of a PKCS#8 RSA key whose modulus has `bits` bits, for sizes no key generator makes;
// `tamper` may change the numbers before they are written.
Bytes small_rsa_pkcs8(int bits, const std::function<void(RsaNumbers&)>& tamper = {}) {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* p = BN_new();
    BIGNUM* q = BN_new();
    BIGNUM* n = BN_new();
    BIGNUM* e = BN_new();
    BIGNUM* d = BN_new();
    BIGNUM* p1 = BN_new();
    BIGNUM* q1 = BN_new();
    BIGNUM* phi = BN_new();
    BIGNUM* dp = BN_new();
    BIGNUM* dq = BN_new();
    BIGNUM* qinv = BN_new();
    BN_set_word(e, 65537);
    // Retries until p and q differ and e = 65537 has an inverse modulo (p−1)(q−1); that inverse
    // becomes d.
    do {
        BN_generate_prime_ex(p, bits / 2, 0, nullptr, nullptr, nullptr);
        BN_generate_prime_ex(q, bits / 2, 0, nullptr, nullptr, nullptr);
        BN_sub(p1, p, BN_value_one());
        BN_sub(q1, q, BN_value_one());
        BN_mul(phi, p1, q1, ctx);
    } while (BN_cmp(p, q) == 0 || BN_mod_inverse(d, e, phi, ctx) == nullptr);
    BN_mul(n, p, q, ctx);
    BN_mod(dp, d, p1, ctx);
    BN_mod(dq, d, q1, ctx);
    BN_mod_inverse(qinv, q, p, ctx);
    RsaNumbers numbers{n, e, d, p, q, dp, dq, qinv};
    // tamper sees the numbers before encoding. Replacing pointers in the array, as a swap does,
    // still leaves the free list below freeing each BIGNUM once.
    if (tamper) tamper(numbers);
    // Writes a nonnegative DER INTEGER. A zero octet goes in front when the top bit is set, and
    // zero, which has no octets, becomes the single octet 0.
    auto integer = [](const BIGNUM* v) {
        Bytes c(static_cast<std::size_t>(BN_num_bytes(v)));
        BN_bn2bin(v, c.data());
        if (c.empty() || (c.front() & 0x80) != 0) c.insert(c.begin(), 0);
        return der::tlv(0x02, c);
    };
    // RSAPrivateKey: version 0 followed by the eight numbers in file order.
    const Bytes rsa_key = der::seq({der::integer(0), integer(numbers[0]), integer(numbers[1]), integer(numbers[2]),
                                    integer(numbers[3]), integer(numbers[4]), integer(numbers[5]),
                                    integer(numbers[6]), integer(numbers[7])});
    // PrivateKeyInfo: version 0, an algorithm identifier with NULL parameters, and the RSA key
    // inside an OCTET STRING.
    const Bytes out = der::seq({der::integer(0), der::seq({der::oid("1.2.840.113549.1.1.1"), der::null()}),
                                der::octets(rsa_key)});
    for (BIGNUM* b : {p, q, n, e, d, p1, q1, phi, dp, dq, qinv}) BN_clear_free(b);
    BN_CTX_free(ctx);
    return out;
}

TEST(CertBundleSign, KeyTooShortForTheDigestIsAnErrorNotACrash) {
    fx::TempDir dir;
    // 320 bits give a 40-octet modulus. PKCS#1 v1.5 with SHA-1 needs the 35-octet DigestInfo plus
    // at least 11 octets of padding, 46 in all. The key's numbers are consistent, so load succeeds
    // and only sign fails.
    auto loaded = load_bytes(dir, p12::simple(small_rsa_pkcs8(320), {fx::customer_cert().der}, "pw"), "pw");
    ASSERT_TRUE(loaded.has_value()) << describe(loaded);
    auto signature = (*loaded)->sign("A123456789");
    ASSERT_FALSE(signature.has_value());
    EXPECT_EQ(signature.error(), Error(CertError{Kind::PrivateKeyGenerateError}));
    // The failed sign must leave no entry in this thread's OpenSSL error queue.
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// The key's numbers must belong together, each relation on its own; a key of three primes is
// read too.
TEST(CertBundleLoad, KeyWhoseNumbersDoNotBelongTogetherIsRefused) {
    fx::TempDir dir;
    // Indices into RsaNumbers, in file order.
    enum : std::size_t { N, E, D, P, Q, DP, DQ, QINV };
    // Builds a tamper that adds w to one number in place.
    auto add = [](std::size_t i, BN_ULONG w) { return [i, w](RsaNumbers& v) { BN_add_word(v[i], w); }; };
    // Each tamper breaks one relation: n ≠ p·q, e even, d·e ≢ 1, dP or dQ no longer d reduced, or
    // q·qInv ≢ 1 modulo p. Swapping p and q leaves n intact but pairs dP, dQ and qInv with the
    // wrong primes. Adding p to qInv keeps its residue but makes it ≥ p, so only the range check
    // catches it.
    const std::pair<std::string, std::function<void(RsaNumbers&)>> broken[] = {
        {"n", add(N, 2)},
        {"e even", [](RsaNumbers& v) { BN_set_word(v[E], 65538); }},
        {"d", add(D, 2)},
        {"p and q swapped", [](RsaNumbers& v) { std::swap(v[P], v[Q]); }},
        {"dP", add(DP, 2)},
        {"dQ", add(DQ, 2)},
        {"qInv", add(QINV, 2)},
        {"qInv not reduced", [](RsaNumbers& v) { BN_add(v[QINV], v[QINV], v[P]); }},
    };
    const Bytes cert = fx::customer_cert().der;
    // The untampered key loads, so each refusal below comes from its tamper.
    ASSERT_TRUE(load_bytes(dir, p12::simple(small_rsa_pkcs8(1024), {cert}, "pw"), "pw").has_value());
    for (const auto& [name, tamper] : broken) {
        SCOPED_TRACE(name);
        expect_outcome(load_bytes(dir, p12::simple(small_rsa_pkcs8(1024, tamper), {cert}, "pw"), "pw"),
                       Kind::PrivateKeyGenerateError);
    }

    fx::RsaKey three{dir / "three-primes.pem", {}};
    // A three-prime key takes OpenSSL's full pairwise check instead of the two-prime relations,
    // and it must still load and sign as openssl does.
    ASSERT_TRUE(fx::run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_keygen_primes:3 "
                        "-out " + fx::quote(three.pem)));
    const auto three_cert = fx::make_openssl_cert("three-primes", three, "/CN=A123456789", "3");
    auto loaded = load(fx::openssl_p12(dir / "three-primes.p12", "-legacy", "pw", three, three_cert), "pw");
    ASSERT_TRUE(loaded.has_value()) << describe(loaded);
    EXPECT_EQ((*loaded)->sign("x").value_or(""), fx::openssl_signature(three, "x"));
}

TEST(CertBundleSign, ManyThreadsSignWithOneBundle) {
    fx::TempDir dir;
    auto loaded = load(fx::openssl_p12(dir / "f.p12", "-legacy", "pw"), "pw");
    ASSERT_TRUE(loaded.has_value()) << describe(loaded);
    // Each thread copies the shared_ptr; want is computed once, before any thread starts.
    const std::shared_ptr<const CertBundle> bundle = *loaded;
    const std::string want = bundle->sign("order").value_or("");
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    // Four threads each sign 25 times and count any signature or serial that differs.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([bundle, &want, &mismatches] {
            for (int i = 0; i < 25; ++i) {
                if (bundle->sign("order").value_or("") != want || bundle->serial_decimal() != "256") ++mismatches;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(CertBundleProcess, LeavesOpenSslDefaultsAndTheErrorQueueAlone) {
    fx::TempDir dir;
    const auto file = fx::openssl_p12(dir / "f.p12", "-legacy", "pw");
    // load must not change what the default library context offers, shown by the legacy provider's
    // availability before and after.
    const int legacy_before = OSSL_PROVIDER_available(nullptr, "legacy");
    ERR_clear_error();
    ASSERT_TRUE(load(file, "pw").has_value());
    EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), legacy_before);
    EXPECT_EQ(ERR_peek_error(), 0u);

    // Failures leave the calling thread's error queue as it was, entries of others included.
    ERR_raise(ERR_LIB_USER, 42);
    // The caller's own entry; failing loads must leave it as the newest one.
    const unsigned long theirs = ERR_peek_last_error();
    EXPECT_FALSE(load(file, "wrong").has_value());
    EXPECT_FALSE(load(dir / "missing", "pw").has_value());
    EXPECT_EQ(ERR_peek_last_error(), theirs);
    ERR_clear_error();
}

TEST(CertBundleProcess, WithoutTheLegacyProviderAnRc2FileIsAKeyError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fx::TempDir dir;
    // RC2 needs OpenSSL's legacy provider and 3DES does not. With OPENSSL_MODULES naming a folder
    // that does not exist, the provider cannot load, so the RC2 file fails as KeyError while the
    // 3DES file still loads.
    const auto rc2 = fx::openssl_p12(dir / "rc2.p12", "-legacy", "pw");
    const auto des = fx::openssl_p12(dir / "3des.p12", "-certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES", "pw");
    // Runs in a fresh process, so the provider is loaded for the first time there.
    EXPECT_EXIT(
        {
            ::setenv("OPENSSL_MODULES", (dir / "no-modules").c_str(), 1);
            auto without = load(rc2, "pw");
            const bool key_error =
                !without && without.error() == Error(CertError{Kind::KeyError});
            const bool des_loads = load(des, "pw").has_value();
            std::error_code ec;
            fx::fs::remove_all(dir.path(), ec);
            std::exit(key_error && des_loads ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace sdk_core::cert
