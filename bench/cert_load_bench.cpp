// Time of loading a certificate file (CertBundle::load) beside two references on the same file:
// the `openssl pkcs12 -nodes` command, which reads the file and writes out its key and
// certificate, and OpenSSL's own PKCS#12 parse run in this process, which does the same reading
// work without the command's start-up. Blocks of the three alternate; the figures are the
// medians of the blocks' times per load.
// Usage: cert-load-bench [blocks] [loads per block]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>  // mkdtemp
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include "cert/cert_bundle.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "bench-pw";

// Runs a program with its arguments (no shell); true when it exits with status 0.
bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));  // NOLINT: posix_spawn's signature
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A PKCS#12 file as customers get them: an RSA key of `bits` in a 3DES key bag, the
// certificate in an RC2-40 content, a MAC, 2048 iterations each.
fs::path make_file(const fs::path& dir, int bits) {
    const std::string name = "rsa" + std::to_string(bits);
    const fs::path key = dir / (name + ".key.pem");
    const fs::path cert = dir / (name + ".cert.pem");
    const fs::path file = dir / (name + ".p12");
    const bool made =
        run({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + std::to_string(bits), "-out",
             key.string()}) &&
        run({"openssl", "req", "-x509", "-new", "-key", key.string(), "-subj", "/C=TW/O=Example/CN=A123456789",
             "-days", "365", "-out", cert.string()}) &&
        run({"openssl", "pkcs12", "-export", "-legacy", "-inkey", key.string(), "-in", cert.string(), "-passout",
             std::string("pass:") + kPassword, "-out", file.string()});
    return made ? file : fs::path();
}

std::vector<unsigned char> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds per call of `step`, over `count` calls; false from a step stops with -1.
double per_call_ms(int count, const std::function<bool()>& step) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (!step()) return -1;
    }
    const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
    return spent.count() / count;
}

bool openssl_parse(const std::vector<unsigned char>& file) {
    const unsigned char* p = file.data();
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(file.size()));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    const bool ok = p12 != nullptr && PKCS12_parse(p12, kPassword, &key, &cert, nullptr) == 1 && key != nullptr &&
                    cert != nullptr;
    EVP_PKEY_free(key);
    X509_free(cert);
    PKCS12_free(p12);
    return ok;
}

bool bench(const fs::path& file, int bits, int blocks, int per_block) {
    const std::string path = file.string();
    const std::vector<unsigned char> octets = read_bytes(file);
    const std::vector<std::string> command = {"openssl", "pkcs12",  "-legacy", "-in",      path,
                                              "-passin", std::string("pass:") + kPassword, "-nodes", "-out", "/dev/null"};
    const std::function<bool()> ours = [&] { return sdk_core::cert::CertBundle::load(path, kPassword).has_value(); };
    const std::function<bool()> the_command = [&] { return run(command); };
    const std::function<bool()> in_process = [&] { return openssl_parse(octets); };
    if (!ours() || !the_command() || !in_process()) {  // also the warm-up
        std::fprintf(stderr, "rsa%d: a load failed\n", bits);
        return false;
    }
    std::vector<double> t_ours;
    std::vector<double> t_command;
    std::vector<double> t_parse;
    for (int b = 0; b < blocks; ++b) {
        t_ours.push_back(per_call_ms(per_block, ours));
        t_command.push_back(per_call_ms(per_block, the_command));
        t_parse.push_back(per_call_ms(per_block, in_process));
    }
    const double ours_ms = median(t_ours);
    const double command_ms = median(t_command);
    const double parse_ms = median(t_parse);
    std::printf("RSA-%d  CertBundle::load %8.3f ms | openssl pkcs12 -nodes command %8.3f ms  ratio %.2f"
                " | PKCS12_parse in-process %8.3f ms  ratio %.2f\n",
                bits, ours_ms, command_ms, ours_ms / command_ms, parse_ms, ours_ms / parse_ms);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const int per_block = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // The in-process reference reads RC2 through the process's default library context.
    OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER_load(nullptr, "legacy");

    std::string pattern = (fs::temp_directory_path() / "cert-load-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    bool ok = true;
    std::printf("medians of %d alternating blocks of %d loads\n", blocks, per_block);
    for (int bits : {2048, 4096}) {
        const fs::path file = make_file(dir, bits);
        if (file.empty()) {
            std::fprintf(stderr, "cannot make the RSA-%d file with the openssl command\n", bits);
            ok = false;
            break;
        }
        ok = bench(file, bits, blocks, per_block) && ok;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return ok ? 0 : 1;
}
