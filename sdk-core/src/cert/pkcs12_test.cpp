/*
 * Checks the PKCS#12 reader against files from the openssl command and from the DER builder in the
 * fixtures. The tests cover password encoding, key and certificate extraction, wrong passwords and
 * unsupported schemes, shapes no tool makes, the iteration budget's accounting, malformed input,
 * and truncated or bit-flipped files. Each test decodes with Pfx::parse and then gathers, through
 * key_bags and cert_x509_bags or through bags, first_key and x509_certificates. Every gathering
 * gets a full budget from fresh() unless the budget itself is under test.
 */
#include "cert/pkcs12.hpp"

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "cert/test_fixtures.hpp"

namespace sdk_core::cert::pkcs12 {
namespace {

namespace fx = fixtures;
namespace der = fixtures::der;
namespace p12 = fixtures::p12;
using fx::Bytes;

// Copies a wiping buffer into a plain vector so EXPECT_EQ can compare it with fixture bytes and
// print it on failure.
Bytes plain(const SecureBytes& b) { return Bytes(b.begin(), b.end()); }

std::vector<Bytes> plain(const std::vector<SecureBytes>& list) {
    std::vector<Bytes> out;
    for (const auto& b : list) out.push_back(plain(b));
    return out;
}

// The string's characters as octets, with no terminating zero.
Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A whole file's budget, new for each call that takes it.
DerivationBudget& fresh() {
    // thread_local static, so the returned reference outlives the call; assigning a new
    // DerivationBudget resets left, spent and exhausted. A reference kept from an earlier call
    // sees that reset too, so each gathering must take its own fresh().
    static thread_local DerivationBudget budget;
    budget = DerivationBudget();
    return budget;
}

// Each code point becomes two big-endian octets: the two-octet UTF-8 "ä" gives 0x00 0xE4, U+1F600
// above U+FFFF becomes the pair D83D DE00, and "" gives only the terminator. The lone 0xFF gives
// FF FD, and decoding goes on with 'a'.
TEST(Pkcs12Password, IsUtf16BigEndianWithTwoZeroOctets) {
    const std::pair<std::string_view, Bytes> cases[] = {
        {"", {0, 0}},
        {"ab", {0, 'a', 0, 'b', 0, 0}},
        {"p\xC3\xA4", {0, 'p', 0, 0xE4, 0, 0}},
        {"\xE5\xAF\x86", {0x5B, 0xC6, 0, 0}},                    // U+5BC6
        {"\xF0\x9F\x98\x80", {0xD8, 0x3D, 0xDE, 0x00, 0, 0}},   // U+1F600 as a surrogate pair
        {"\xFF" "a", {0xFF, 0xFD, 0, 'a', 0, 0}},                // ill-formed octet
    };
    for (const auto& [password, want] : cases) EXPECT_EQ(plain(bmp_password(password)), want) << password;
}

// options are passed verbatim to `openssl pkcs12 -export`, so an empty string means the command's
// defaults.
struct ToolCase {
    std::string options;
    std::string password;
};

TEST(Pkcs12Files, FilesOfTheOpensslCommandGiveTheKeyAndTheCertificate) {
    const ToolCase cases[] = {
        {"-legacy", "secret"},                                               // RC2-40 certificates, 3DES key
        {"-certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES", "secret"},
        {"-certpbe NONE -keypbe PBE-SHA1-3DES", "secret"},                   // plain certificates
        {"-legacy -nomac", "secret"},
        {"-legacy -keypbe PBE-SHA1-RC2-40", "secret"},                       // RC2-40 key bag
        {"-legacy", "p\xC3\xA4\xF0\x9F\x98\x80"},                             // non-ASCII, beyond the BMP
        {"-legacy", ""},
    };
    fx::TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options + " password " + c.password);
        // Each case writes its own file, f1.p12 to f7.p12, so no case reads a file left by
        // another.
        const auto file = fx::openssl_p12(dir / ("f" + std::to_string(++n) + ".p12"), c.options, c.password);
        auto pfx = Pfx::parse(fx::read_bytes(file));
        ASSERT_TRUE(pfx.has_value()) << pfx.error().what;
        // A fresh budget for each gathering, so the certificate gathering is not charged for the
        // key gathering's derivations.
        auto keys = pfx->key_bags(c.password, fresh());
        ASSERT_TRUE(keys.has_value()) << keys.error().what;
        EXPECT_EQ(plain(*keys), std::vector<Bytes>{fx::rsa1024().pkcs8});
        auto certs = pfx->cert_x509_bags(c.password, fresh());
        ASSERT_TRUE(certs.has_value()) << certs.error().what;
        EXPECT_EQ(plain(*certs), std::vector<Bytes>{fx::customer_cert().der});
    }
}

TEST(Pkcs12Files, PasswordMismatchAndUnsupportedSchemes) {
    fx::TempDir dir;
    // Certificates in an RC2-40 content: a wrong password fails the whole gathering.
    auto legacy = Pfx::parse(fx::read_bytes(fx::openssl_p12(dir / "legacy.p12", "-legacy", "secret")));
    ASSERT_TRUE(legacy.has_value());
    // The certificates sit in an RC2-40 encrypted content, and a content that does not decrypt
    // fails the whole gathering, so even key_bags returns an error rather than an empty list.
    EXPECT_FALSE(legacy->key_bags("wrong", fresh()).has_value());
    EXPECT_FALSE(legacy->cert_x509_bags("wrong", fresh()).has_value());

    // Plain certificates, key for another password: no key, the certificate still. Built with a
    // fixed salt and key octets, so a wrong key cannot pass the pad test by chance.
    auto plain_certs = Pfx::parse(fx::p12::simple(Bytes(40, 0x30), {fx::customer_cert().der}, "secret"));
    ASSERT_TRUE(plain_certs.has_value());
    // A key bag that does not decrypt is skipped, not an error, so the result holds a value but is
    // empty.
    ASSERT_TRUE(plain_certs->key_bags("wrong", fresh()).has_value());
    EXPECT_TRUE(plain_certs->key_bags("wrong", fresh())->empty());
    ASSERT_TRUE(plain_certs->cert_x509_bags("wrong", fresh()).has_value());
    EXPECT_EQ(plain_certs->cert_x509_bags("wrong", fresh())->size(), 1u);

    // The command's modern default (PBES2): its encrypted content fails the gathering.
    auto modern = Pfx::parse(fx::read_bytes(fx::openssl_p12(dir / "modern.p12", "", "secret")));
    ASSERT_TRUE(modern.has_value());
    // The PBES2 content is not one of the two supported schemes, so it fails like a wrong password
    // does.
    EXPECT_FALSE(modern->key_bags("secret", fresh()).has_value());

    // A PBES2 key bag beside plain certificates is skipped.
    auto modern_key = Pfx::parse(fx::read_bytes(fx::openssl_p12(dir / "modern-key.p12", "-certpbe NONE", "secret")));
    // Here the PBES2 scheme is only on the key bag, which is skipped, while the plain certificate
    // content still yields its one certificate.
    ASSERT_TRUE(modern_key.has_value());
    ASSERT_TRUE(modern_key->key_bags("secret", fresh()).has_value());
    EXPECT_TRUE(modern_key->key_bags("secret", fresh())->empty());
    EXPECT_EQ(modern_key->cert_x509_bags("secret", fresh())->size(), 1u);
}

// File shapes no tool makes, from the DER builder.
struct Shape {
    // Used in SCOPED_TRACE; build returns the whole file, and keys and certs are the expected
    // results in order.
    std::string name;
    std::function<Bytes()> build;
    std::vector<Bytes> keys;
    std::vector<Bytes> certs;
};

TEST(Pkcs12Files, ShapesOfTheBuilder) {
    const std::string pw = "secret";
    const Bytes key = fx::rsa1024().pkcs8;
    const Bytes cert = fx::customer_cert().der;
    // Not a certificate: an X.509 certificate bag's octets are returned as they are, without being
    // decoded.
    const Bytes other_cert = ascii("any octets: the reader does not decode certificates");
    // MacData: a DigestInfo of SHA-1 with NULL parameters and twenty 0xAB octets, an 8-octet salt
    // and 2048 iterations; the digest matches nothing, yet the file must still read.
    const Bytes sha1_mac = der::seq({der::seq({der::seq({der::oid("1.3.14.3.2.26"), der::null()}),
                                              der::octets(Bytes(20, 0xAB))}),
                                    der::octets(Bytes(8, 1)), der::integer(2048)});
    // Wraps already concatenated bags in a SafeContents SEQUENCE inside a data ContentInfo; it
    // uses constructed so it follows the indefinite switch.
    auto safe = [](const Bytes& bags) { return p12::data_content(der::constructed(0x30, bags)); };
    const Shape shapes[] = {
        {"authenticated safe as encrypted data",
         [&] {
             const Bytes auth_safe = der::seq({safe(der::cat({p12::cert_bag(cert),
                                                              p12::shrouded_key_bag(p12::encrypt_3des(pw, key))}))});
             // The PFX's own content is encrypted data rather than data, holding a safe with a
             // certificate bag and a key bag.
             return p12::pfx(p12::encrypted_content(p12::encrypt_3des(pw, auth_safe)));
         },
         {key},
         {cert}},
        {"indefinite lengths and segmented strings throughout",
         [&] {
             // indefinite() is a process-wide switch read by every builder call, so it must be set
             // back before returning or later shapes and tests would be built indefinite too.
             der::indefinite() = true;
             const Bytes certs = p12::encrypted_content(
                 p12::encrypt_3des(pw, der::seq({p12::cert_bag(cert)})));
             const Bytes file = p12::pfx(p12::data_content(
                 der::seq({certs, safe(p12::shrouded_key_bag(p12::encrypt_3des(pw, key)))})));
             der::indefinite() = false;
             return file;
         },
         {key},
         {cert}},
        {"two key bags, only the second decrypts",
         [&] {
             // The first bag is encrypted under "other" and fails with "secret", so it is skipped;
             // the expected "second" also shows the plaintext is returned without PKCS#8 decoding.
             return p12::pfx(p12::data_content(der::seq({safe(der::cat(
                 {p12::shrouded_key_bag(p12::encrypt_3des("other", ascii("first"))),
                  p12::shrouded_key_bag(p12::encrypt_3des(pw, ascii("second")))}))})));
         },
         {ascii("second")},
         {}},
        {"two certificate bags in file order, other bags ignored",
         [&] {
             // Three attributes, one with a BMPString value, one with an OCTET STRING and one of
             // an unknown OID with NULL; none may change the certificate list.
             const Bytes attributes = der::set(
                 {der::seq({der::oid("1.2.840.113549.1.9.20"), der::set({der::tlv(0x1E, {0, 'n'})})}),
                  der::seq({der::oid("1.2.840.113549.1.9.21"), der::set({der::octets({1, 2})})}),
                  der::seq({der::oid("1.2.3.4"), der::set({der::null()})})});
             // A bag of another type with an empty SEQUENCE as its value; it adds neither a key
             // nor a certificate.
             const Bytes key_bag = der::seq({der::oid("1.2.840.113549.1.12.10.1.1"), der::ctx0({der::seq({})})});
             // A certificate bag whose certificate type is not X.509, holding an IA5String; it
             // must be left out of the X.509 list.
             const Bytes sdsi = der::seq(
                 {der::oid("1.2.840.113549.1.12.10.1.3"),
                  der::ctx0({der::seq({der::oid("1.2.840.113549.1.9.22.2"), der::ctx0({der::string(0x16, "sdsi")})})})});
             const Bytes first = der::seq({der::oid("1.2.840.113549.1.12.10.1.3"),
                                           der::ctx0({der::seq({der::oid("1.2.840.113549.1.9.22.1"),
                                                                der::ctx0({der::octets(other_cert)})})}),
                                           attributes});
             // Two safe contents in one authenticated safe: certificates come back in file order
             // across contents, other_cert first.
             return p12::pfx(p12::data_content(
                 der::seq({safe(der::cat({first, key_bag, sdsi})), safe(p12::cert_bag(cert))})));
         },
         {},
         {other_cert, cert}},
        {"a MAC that does not match is not checked; version 0",
         [&] { return p12::pfx(p12::data_content(der::seq({safe(p12::cert_bag(cert))})), 0, sha1_mac); },
         {},
         {cert}},
        {"a key bag of another scheme, or with a damaged count, is skipped",
         [&] {
             const p12::Encrypted pbes2{der::seq({der::oid("1.2.840.113549.1.5.13"), der::seq({})}), Bytes(16, 7)};
             // An iteration count of 0xFFFFFFFFFFFF, far beyond the per-file budget of 2,000,000,
             // beside a PBES2 bag: neither gives a key, yet gathering still succeeds.
             const p12::Encrypted huge_count{
                 der::seq({der::oid("1.2.840.113549.1.12.1.3"),
                           der::seq({der::octets(Bytes(8, 1)), der::integer(0xFFFFFFFFFFFFull)})}),
                 Bytes(16, 7)};
             return p12::pfx(p12::data_content(der::seq(
                 {safe(der::cat({p12::shrouded_key_bag(pbes2), p12::shrouded_key_bag(huge_count)}))})));
         },
         {},
         {}},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.name);
        // Each shape is built only here, inside the loop, so the indefinite switch is on only
        // while its own build runs.
        auto pfx = Pfx::parse(s.build());
        ASSERT_TRUE(pfx.has_value()) << pfx.error().what;
        auto keys = pfx->key_bags(pw, fresh());
        ASSERT_TRUE(keys.has_value()) << keys.error().what;
        EXPECT_EQ(plain(*keys), s.keys);
        auto certs = pfx->cert_x509_bags(pw, fresh());
        ASSERT_TRUE(certs.has_value()) << certs.error().what;
        EXPECT_EQ(plain(*certs), s.certs);
    }
}

// Key bags are decrypted up to the first that decrypts, and every decryption, of a content or of
// a key bag, spends its iteration count from the file's budget.
TEST(Pkcs12Files, KeyDerivationStopsAtTheFirstKeyAndWithinTheBudget) {
    const std::string pw = "secret";
    const Bytes cert = fx::customer_cert().der;
    auto safe = [](const Bytes& bags) { return p12::data_content(der::constructed(0x30, bags)); };
    // Distinct counts, 5 for the bag under "other", 7 for "mine" and 11 for each later bag, let
    // the spent totals show exactly which derivations ran.
    Bytes key_bags = der::cat({p12::shrouded_key_bag(p12::encrypt_3des("other", ascii("theirs"), 5)),
                               p12::shrouded_key_bag(p12::encrypt_3des(pw, ascii("mine"), 7))});
    // Eighteen more bags that do decrypt, 20 key bags in all; first_key must never reach them.
    for (int i = 0; i < 18; ++i) {
        const Bytes later = p12::shrouded_key_bag(p12::encrypt_3des(pw, ascii("later"), 11));
        key_bags.insert(key_bags.end(), later.begin(), later.end());
    }
    const Bytes plain_file = p12::pfx(p12::data_content(der::seq({safe(der::cat({p12::cert_bag(cert), key_bags}))})));
    // The same bags behind an encrypted content of 13 iterations.
    const Bytes encrypted_file = p12::pfx(p12::data_content(der::seq(
        {p12::encrypted_content(p12::encrypt_3des(pw, der::seq({p12::cert_bag(cert), key_bags}), 13))})));

    struct Case {
        std::string name;
        const Bytes& file;
        // The starting budget; key, gathered, exhausted and spent are what the case expects after
        // bags() and first_key together.
        std::uint64_t budget;
        std::optional<std::string> key;  // none: no key
        bool gathered;
        bool exhausted;
        std::uint64_t spent;
    };
    // A failed decryption still costs its count: with 11, the "theirs" bag takes 5, leaving 6 < 7
    // for "mine", so no key is found, 5 is spent and the budget is exhausted. With 12 < 13 the
    // content itself is refused and nothing is spent.
    const Case cases[] = {
        {"plain contents", plain_file, DerivationBudget::kPerFile, "mine", true, false, 5 + 7},
        {"encrypted content", encrypted_file, DerivationBudget::kPerFile, "mine", true, false, 13 + 5 + 7},
        {"budget ends before the key", plain_file, 11, std::nullopt, true, true, 5},
        {"budget just enough", encrypted_file, 13 + 5 + 7, "mine", true, false, 13 + 5 + 7},
        {"budget ends before the content", encrypted_file, 12, std::nullopt, false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pfx = Pfx::parse(c.file);
        ASSERT_TRUE(pfx.has_value()) << pfx.error().what;
        DerivationBudget budget(c.budget);
        auto bags = pfx->bags(pw, budget);
        ASSERT_EQ(bags.has_value(), c.gathered);
        if (bags) {
            auto key = first_key(*bags, pw, budget);
            EXPECT_EQ(key ? std::optional<std::string>(std::string(key->begin(), key->end())) : std::nullopt, c.key);
            // The certificate is still found when no key is; x509_certificates moves bytes out of
            // bags, so it must come after first_key.
            EXPECT_EQ(plain(x509_certificates(*bags)), std::vector<Bytes>{cert});
        }
        EXPECT_EQ(budget.exhausted(), c.exhausted);
        EXPECT_EQ(budget.spent(), c.spent);
    }

    // Every key that decrypts, at the cost of every bag.
    DerivationBudget budget;
    // key_bags tries every bag: 5 + 7 + 18 × 11 = 210 iterations, and 19 keys, since only "theirs"
    // fails.
    auto all = Pfx::parse(plain_file)->key_bags(pw, budget);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), 19u);
    EXPECT_EQ(budget.spent(), 5u + 7u + 18u * 11u);
}

TEST(Pkcs12Files, MalformedShapesAreDecodingErrors) {
    const std::string pw = "secret";
    const Bytes cert = fx::customer_cert().der;
    const Bytes good_safe = der::seq({p12::data_content(der::seq({p12::cert_bag(cert)}))});
    const Bytes good = p12::pfx(p12::data_content(good_safe));
    // The untouched baseline parses, so each case below fails only because of its one change.
    ASSERT_TRUE(Pfx::parse(good).has_value());

    // Refused by parse.
    const std::pair<std::string, Bytes> unparsable[] = {
        {"version 256", p12::pfx(p12::data_content(good_safe), 256)},
        {"negative version", der::seq({der::tlv(0x02, {0xFF}), p12::data_content(good_safe)})},
        {"trailing octet", der::cat({good, Bytes{0}})},
        {"empty", {}},
        {"text", ascii("-----BEGIN CERTIFICATE-----\n")},
        {"missing content", der::seq({der::integer(3)})},
    };
    for (const auto& [name, file] : unparsable) EXPECT_FALSE(Pfx::parse(file).has_value()) << name;

    // Parsed, but gathering the bags fails.
    const p12::Encrypted pbes2{der::seq({der::oid("1.2.840.113549.1.5.13"), der::seq({})}), Bytes(16, 7)};
    p12::Encrypted ragged = p12::encrypt_3des(pw, good_safe);
    // Dropping one octet leaves the ciphertext short of whole blocks.
    ragged.ciphertext.pop_back();
    const std::pair<std::string, Bytes> ungatherable[] = {
        {"other authenticated safe type",
         p12::pfx(der::seq({der::oid("1.2.840.113549.1.7.2"), der::ctx0({der::null()})}))},
        {"content of another scheme", p12::pfx(p12::data_content(der::seq({p12::encrypted_content(pbes2)})))},
        {"ciphertext not whole blocks", p12::pfx(p12::encrypted_content(ragged))},
        {"safe contents with a trailing octet",
         p12::pfx(p12::data_content(der::seq({p12::data_content(der::cat({der::seq({p12::cert_bag(cert)}), {0}}))})))},
        {"a bag that is not a SEQUENCE", p12::pfx(p12::data_content(der::seq({p12::data_content(der::seq({der::null()}))})))},
        {"odd BMPString friendly name",
         p12::pfx(p12::data_content(der::seq({p12::data_content(der::seq({der::seq(
             {der::oid("1.2.840.113549.1.12.10.1.5"), der::ctx0({der::null()}),
              der::set({der::seq({der::oid("1.2.840.113549.1.9.20"), der::set({der::tlv(0x1E, {0})})})})})}))})))},
    };
    for (const auto& [name, file] : ungatherable) {
        auto pfx = Pfx::parse(file);
        ASSERT_TRUE(pfx.has_value()) << name << ": " << pfx.error().what;
        EXPECT_FALSE(pfx->key_bags(pw, fresh()).has_value()) << name;
        EXPECT_FALSE(pfx->cert_x509_bags(pw, fresh()).has_value()) << name;
    }
}

TEST(Pkcs12Files, DamagedFilesEndInErrorsNotCrashes) {
    fx::TempDir dir;
    // -noiter and -nomaciter keep the iteration counts at one, so the hundreds of damaged copies
    // below decrypt quickly.
    const Bytes file = fx::read_bytes(fx::openssl_p12(dir / "f.p12", "-legacy -noiter -nomaciter", "pw"));
    ASSERT_TRUE(Pfx::parse(file).has_value());
    // Every strict prefix, from 0 octets up to size − 1, must be refused by parse.
    for (std::size_t n = 0; n < file.size(); ++n) {
        EXPECT_FALSE(Pfx::parse(std::span(file).first(n)).has_value()) << n;
    }
    // Every third octet is flipped with 0xA5; whatever still parses is gathered and the results
    // are ignored. The test only requires that these calls return.
    for (std::size_t i = 0; i < file.size(); i += 3) {
        Bytes damaged = file;
        damaged[i] ^= 0xA5;
        if (auto pfx = Pfx::parse(damaged)) {
            (void)pfx->key_bags("pw", fresh());
            (void)pfx->cert_x509_bags("pw", fresh());
        }
    }
}

}  // namespace
}  // namespace sdk_core::cert::pkcs12
