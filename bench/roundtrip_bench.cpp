// Round trip of one request and its reply on loopback, over ws and wss: the connector's
// awaited call and its order call (send, then wait for the pending reply) beside a minimal
// synchronous WebSocket client that writes the same frame bytes and reads the reply, in
// alternating blocks; from one thread, and from eight threads on one connector beside eight
// clients on eight connections. The gateway runs on one thread in a child process and answers
// every request with a reply carrying its request id, so the context switches and allocations
// counted here are the caller's side alone. The end says which targets the awaited call meets.
// Usage: roundtrip-bench [calls-per-block] [blocks] [ws|wss] [1|8] [a|b]  (the last three pick one
// part; `a` or `b` runs that side alone, for counting its system calls per thread, e.g.
// `perf record -e 'syscalls:sys_enter_*' -e sched:sched_switch roundtrip-bench 2000 1 ws 1 a`, then
// `perf script -F tid,event`: strace slows each call so much that replies overtake the caller)

// The counting operator new below pairs malloc with free, which g++ takes for a mismatch once
// inlined; the I/O scheduler's inlined bookkeeping trips the null warning in the library's code.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "channel.hpp"
#include "tavik/methods/method_table.hpp"
#include "tavik/types/incoming_message.hpp"
#include "tavik/types/response_status.hpp"
#include "tavik/ws_connector.hpp"
#include "transport/waiting_call_registry.hpp"

// ---- allocation counting: every operator new of the process (the gateway runs apart)

namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace sdk_core;


constexpr tavik::methods::Method kMethod = tavik::methods::kGetOrderResults.method;
using Query = tavik::models::stock::Command<tavik::models::stock::query::OrderResultRequest>;

// The request of every call, as a user's query of the day's order results makes it.
const Query& query() {
    static const Query q{tavik::models::auth::Account{"bench", "6460", "0012345", "stock"},
                         tavik::models::stock::StockCommon{.clerk = "32800", .domain = "1"},
                         tavik::models::stock::query::OrderResultRequest{.date = "20240102", .verb = "1"}};
    return q;
}

// Its parameters as written, for the reference client to send the same bytes.
const std::string& query_params() {
    static const std::string text = tavik::models::param_text(query()).value();
    return text;
}

// The reply to a request: the request id copied from the request's header.
std::string reply_to(std::string_view request) {
    constexpr std::string_view key = R"("_requestID":")";
    std::string_view id;
    if (const auto at = request.find(key); at != std::string_view::npos) {
        const auto start = at + key.size();
        id = request.substr(start, request.find('"', start) - start);
    }
    std::string reply;
    reply.reserve(256);
    reply.append(R"({"Z":0,"_code":0,"_mesg":"","_oprn":"GetXBFTXOrd","_requestID":")");
    reply.append(id);
    reply.append(R"(","_time":"09:00:01.123"}{"TASystem":{"oprn":"GetXBFTXOrd"},)"
                 R"("TAStatus":{"cause":"","code":0,"count":0,"date":"20240102","erro":"0","time":"090001"}})");
    return reply;
}

// ---- a self-signed certificate for 127.0.0.1, trusted through SSL_CERT_FILE

struct Identity {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::string pem_path;
};

Identity make_identity() {
    Identity id;
    id.key = EVP_EC_gen("P-256");
    id.cert = X509_new();
    X509_set_version(id.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(id.cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(id.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(id.cert), 86400);
    X509_set_pubkey(id.cert, id.key);
    X509_NAME* name = X509_get_subject_name(id.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(id.cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, id.cert, id.cert, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(id.cert, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(id.cert, id.key, EVP_sha256());

    char path[] = "/tmp/roundtrip-bench-XXXXXX";
    const int fd = mkstemp(path);
    FILE* file = fdopen(fd, "w");
    PEM_write_X509(file, id.cert);
    std::fclose(file);
    id.pem_path = path;
    return id;
}

// ---- the gateway: one thread, every connection answered request by request

template <class Ws>
class GatewaySession : public std::enable_shared_from_this<GatewaySession<Ws>> {
public:
    template <class... Args>
    explicit GatewaySession(Args&&... args) : ws_(std::forward<Args>(args)...) {}

    void start() {
        beast::get_lowest_layer(ws_).set_option(tcp::no_delay(true));
        if constexpr (std::is_same_v<typename Ws::next_layer_type, tcp::socket>) {
            accept();
        } else {
            ws_.next_layer().async_handshake(ssl::stream_base::server,
                                             [self = this->shared_from_this()](beast::error_code ec) {
                                                 if (!ec) self->accept();
                                             });
        }
    }

private:
    void accept() {
        ws_.async_accept([self = this->shared_from_this()](beast::error_code ec) {
            if (!ec) self->read();
        });
    }
    void read() {
        ws_.async_read(in_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            self->out_ = reply_to(beast::buffers_to_string(self->in_.data()));
            self->in_.consume(self->in_.size());
            self->ws_.text(true);
            self->ws_.async_write(net::buffer(self->out_), [self](beast::error_code wec, std::size_t) {
                if (!wec) self->read();
            });
        });
    }

    Ws ws_;
    beast::flat_buffer in_;
    std::string out_;
};

template <class Make>
void accept_forever(tcp::acceptor& acceptor, Make make) {
    acceptor.async_accept([&acceptor, make](beast::error_code ec, tcp::socket socket) {
        if (ec) return;
        make(std::move(socket))->start();
        accept_forever(acceptor, make);
    });
}

// Runs in the child process until the parent closes its end of `control` (or dies).
[[noreturn]] void run_gateway(const Identity& id, int control, int report) {
    alarm(1800);  // never outlives a forgotten parent
    net::io_context io(1);
    ssl::context tls(ssl::context::tls_server);
    SSL_CTX_use_certificate(tls.native_handle(), id.cert);
    SSL_CTX_use_PrivateKey(tls.native_handle(), id.key);
    tcp::acceptor plain(io, {net::ip::make_address("127.0.0.1"), 0});
    tcp::acceptor secure(io, {net::ip::make_address("127.0.0.1"), 0});
    accept_forever(plain, [&](tcp::socket s) {
        return std::make_shared<GatewaySession<websocket::stream<tcp::socket>>>(std::move(s));
    });
    accept_forever(secure, [&](tcp::socket s) {
        return std::make_shared<GatewaySession<websocket::stream<ssl::stream<tcp::socket>>>>(std::move(s), tls);
    });
    const std::uint16_t ports[2] = {plain.local_endpoint().port(), secure.local_endpoint().port()};
    if (write(report, ports, sizeof ports) != static_cast<ssize_t>(sizeof ports)) _exit(1);
    close(report);
    net::posix::stream_descriptor watch(io, control);
    char byte = 0;
    watch.async_read_some(net::buffer(&byte, 1), [&](beast::error_code, std::size_t) { io.stop(); });
    io.run();
    _exit(0);
}

// ---- the reference: a minimal synchronous client

class RawClient {
public:
    virtual ~RawClient() = default;
    // Writes the frame of request `id` and reads its reply.
    void call(std::uint32_t id) {
        frame_.assign(R"({"_intf":"ICPXBF","_oprn":"GetXBFTXOrd","_requestID":")");
        frame_.append(std::to_string(id));
        frame_.append(R"("})");
        frame_.append(query_params());
        write_and_read();
    }

protected:
    virtual void write_and_read() = 0;
    std::string frame_;
    beast::flat_buffer in_;
};

template <class Ws>
class RawClientOf final : public RawClient {
public:
    RawClientOf(std::uint16_t port, ssl::context* tls) : ws_(make(tls)) {
        beast::get_lowest_layer(ws_).connect({net::ip::make_address("127.0.0.1"), port});
        beast::get_lowest_layer(ws_).set_option(tcp::no_delay(true));
        if constexpr (!std::is_same_v<typename Ws::next_layer_type, tcp::socket>) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ws_.next_layer().native_handle()), "127.0.0.1");
            ws_.next_layer().handshake(ssl::stream_base::client);
        }
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/");
        ws_.text(true);
    }

private:
    Ws make(ssl::context* tls) {
        if constexpr (std::is_same_v<typename Ws::next_layer_type, tcp::socket>) {
            return Ws(io_);
        } else {
            return Ws(io_, *tls);
        }
    }
    void write_and_read() override {
        ws_.write(net::buffer(frame_));
        ws_.read(in_);
        in_.consume(in_.size());
    }
    net::io_context io_;
    Ws ws_;
};

// ---- measuring

struct Block {
    std::vector<double> micros;  // per call
    double seconds = 0;          // wall time of the block
    double switches = 0;         // per call
    double allocations = 0;      // per call
};

long context_switches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Runs `calls` calls on each of `threads` threads; `call(thread, index)` makes one.
Block run_block(int threads, int calls, const std::function<void(int, int)>& call) {
    std::vector<std::vector<double>> per(static_cast<std::size_t>(threads));
    for (auto& v : per) v.reserve(static_cast<std::size_t>(calls));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    auto body = [&](int t) {
        auto& out = per[static_cast<std::size_t>(t)];
        ready.fetch_add(1);
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < calls; ++i) {
            const auto start = Clock::now();
            call(t, i);
            out.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    };
    Block block;
    std::vector<std::thread> workers;
    if (threads > 1) {
        for (int t = 0; t < threads; ++t) workers.emplace_back(body, t);
        while (ready.load() < threads) std::this_thread::yield();
    }
    const long switches_before = context_switches();
    const auto allocations_before = g_allocations.load();
    const auto start = Clock::now();
    if (threads > 1) {
        go.store(true);
        for (auto& w : workers) w.join();
    } else {
        go.store(true);
        body(0);
    }
    block.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double total = static_cast<double>(threads) * calls;
    block.switches = static_cast<double>(context_switches() - switches_before) / total;
    block.allocations = static_cast<double>(g_allocations.load() - allocations_before) / total;
    for (auto& v : per) block.micros.insert(block.micros.end(), v.begin(), v.end());
    return block;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    const auto at = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
    return v[at];
}

double median(std::vector<double> v) { return quantile(std::move(v), 0.5); }

struct Summary {
    double p50 = 0, p99 = 0, switches = 0, allocations = 0, calls_per_second = 0;
};

Summary summarise(const std::vector<Block>& blocks, int threads, int calls) {
    std::vector<double> p50, p99, sw, al, rate;
    for (const auto& b : blocks) {
        p50.push_back(quantile(b.micros, 0.5));
        p99.push_back(quantile(b.micros, 0.99));
        sw.push_back(b.switches);
        al.push_back(b.allocations);
        rate.push_back(threads * calls / b.seconds);
    }
    return {median(p50), median(p99), median(sw), median(al), median(rate)};
}

// Alternating blocks of the two sides, after one warm-up block each.
char g_only_side = 0;  // 'a' or 'b': that side alone

std::pair<Summary, Summary> compare(int threads, int calls, int blocks, const std::function<void(int, int)>& ours,
                                    const std::function<void(int, int)>& reference) {
    const bool run_a = g_only_side != 'b';
    const bool run_b = g_only_side != 'a';
    if (run_a) run_block(threads, calls / 4 + 1, ours);
    if (run_b) run_block(threads, calls / 4 + 1, reference);
    std::vector<Block> a, b;
    for (int i = 0; i < blocks; ++i) {
        if (run_a) a.push_back(run_block(threads, calls, ours));
        if (run_b) b.push_back(run_block(threads, calls, reference));
    }
    return {summarise(a, threads, calls), summarise(b, threads, calls)};
}

void print_row(const char* path, const char* scheme, int threads, const Summary& a, const Summary& b) {
    std::printf("%-8s %-4s %2d | %8.1f %8.1f %5.2f | %8.1f %8.1f | %5.2f %5.2f | %6.1f %5.1f | %9.0f %9.0f %5.2f\n", path,
                scheme, threads, a.p50, b.p50, a.p50 / b.p50, a.p99, b.p99, a.switches, b.switches, a.allocations,
                b.allocations, a.calls_per_second, b.calls_per_second, a.calls_per_second / b.calls_per_second);
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "roundtrip-bench: %s\n", what.c_str());
    std::exit(1);
}

// The allocations of the two texts each call of the connector carries, made and freed: its
// request (the record written, and the frame) and its reply (read into a document, as the
// message-handling thread or the waiting caller reads it). The rest of a call's count is the
// connector's and the transport's own.
std::pair<double, double> text_allocations() {
    auto before = g_allocations.load();
    {
        auto request = tavik::methods::make_request(query());
        if (!request) fail("request");
        const tavik::methods::RequestEnvelope envelope{"1", request->params, kMethod.oprn, kMethod.intf, false};
        if (tavik::methods::build_request_frame(envelope).text.empty()) fail("frame");
    }
    const auto requests = g_allocations.load() - before;
    const std::string reply = reply_to(R"({"_requestID":"1"})");
    before = g_allocations.load();
    {
        auto message = tavik::types::IncomingMessage::parse(reply);
        if (!message) fail("reply");
    }
    const auto replies = g_allocations.load() - before;
    return {static_cast<double>(requests), static_cast<double>(replies)};
}

// One connector and the reference clients of one scheme.
struct Scheme {
    const char* name;
    std::uint16_t port;
    bool tls;
};

std::unique_ptr<RawClient> raw_client(const Scheme& s, ssl::context& tls) {
    if (s.tls) return std::make_unique<RawClientOf<websocket::stream<ssl::stream<tcp::socket>>>>(s.port, &tls);
    return std::make_unique<RawClientOf<websocket::stream<tcp::socket>>>(s.port, nullptr);
}

// What the targets look at: the awaited call's figures beside the reference's (NaN when not run).
struct Measured {
    double p50_ratio = std::nan("");   // one thread
    double rate_ratio = std::nan("");  // eight threads
    double allocations = std::nan("");  // per call, one thread
};

Measured bench_scheme(const Scheme& s, ssl::context& client_tls, int calls, int blocks, int only_threads) {
    auto [callbacks, callback_inbox] = channel::unbounded<tavik::CallbackMessage>();
    auto [events, event_inbox] = channel::unbounded<tavik::TransportEvent>();
    auto url = transport::Url::parse(std::string(s.name) + "://127.0.0.1:" + std::to_string(s.port) + "/");
    if (!url) fail("bad url");
    tavik::WsConnector::Options options;
    options.settle_pause = std::chrono::nanoseconds::zero();
    tavik::WsConnector connector(*url, std::nullopt, std::chrono::seconds(30), std::move(callbacks),
                                 std::move(events), nullptr, {}, options);
    if (auto connected = connector.connect(); !connected) fail("connect: " + connected.error().message());

    // Each call makes its request from the record, as a user's call does.
    auto awaited = [&](int, int) {
        auto reply = connector.call_method(kMethod, query());
        if (!reply) fail("awaited call: " + reply.error().message());
    };
    auto order = [&](int, int) {
        auto pending = connector.call_method_pending(kMethod, query());
        if (!pending) fail("order call: " + pending.error().message());
        auto item = transport::wait_for_reply(*pending, std::chrono::seconds(30));
        if (!item || !*item) fail("order reply missing");
        if (!tavik::types::check_response_status(std::move(**item))) fail("order reply status");
    };

    std::vector<std::unique_ptr<RawClient>> raws;
    for (int i = 0; i < 8; ++i) raws.push_back(raw_client(s, client_tls));
    std::vector<std::uint32_t> ids(8, 0);
    auto reference = [&](int t, int) {
        const auto at = static_cast<std::size_t>(t);
        raws[at]->call(ids[at]++);
    };

    Measured measured;
    for (int threads : {1, 8}) {
        if (only_threads != 0 && threads != only_threads) continue;
        const int per_thread = threads == 1 ? calls : std::max(calls / 4, 50);
        auto [a1, b1] = compare(threads, per_thread, blocks, awaited, reference);
        print_row("awaited", s.name, threads, a1, b1);
        if (threads == 1) {
            measured.p50_ratio = a1.p50 / b1.p50;
            measured.allocations = a1.allocations;
        } else {
            measured.rate_ratio = a1.calls_per_second / b1.calls_per_second;
        }
        auto [a2, b2] = compare(threads, per_thread, blocks, order, reference);
        print_row("order", s.name, threads, a2, b2);
    }
    connector.disconnect();
    return measured;
}

const char* verdict(double value, double bound, bool at_most) {
    if (std::isnan(value)) return "not run";
    return (at_most ? value <= bound : value >= bound) ? "met" : "NOT met";
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int blocks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string only_scheme = argc > 3 ? argv[3] : "";
    const int only_threads = argc > 4 ? std::atoi(argv[4]) : 0;
    g_only_side = argc > 5 ? argv[5][0] : '\0';

    const Identity identity = make_identity();
    setenv("SSL_CERT_FILE", identity.pem_path.c_str(), 1);

    int control[2];
    int report[2];
    if (pipe(control) != 0 || pipe(report) != 0) fail("pipe");
    const pid_t child = fork();
    if (child < 0) fail("fork");
    if (child == 0) {
        close(control[1]);
        close(report[0]);
        run_gateway(identity, control[0], report[1]);
    }
    close(control[0]);
    close(report[1]);
    std::uint16_t ports[2] = {0, 0};
    if (read(report[0], ports, sizeof ports) != static_cast<ssize_t>(sizeof ports)) fail("gateway did not start");
    close(report[0]);

    ssl::context client_tls(ssl::context::tls_client);
    client_tls.load_verify_file(identity.pem_path);
    client_tls.set_verify_mode(ssl::verify_peer);

    std::printf("round trip on loopback: (a) connector, (b) synchronous client; %d calls a block, medians of %d blocks\n",
                calls, blocks);
    std::printf("path     sch  th |  p50(a)us  p50(b)  a/b  |  p99(a)   p99(b) | csw/call a b | alloc/call a b |"
                "  calls/s(a) (b)   a/b\n");
    std::vector<std::pair<const char*, Measured>> results;
    for (const Scheme& s : {Scheme{"ws", ports[0], false}, Scheme{"wss", ports[1], true}}) {
        if (!only_scheme.empty() && only_scheme != s.name) continue;
        results.emplace_back(s.name, bench_scheme(s, client_tls, calls, blocks, only_threads));
    }
    const auto [request_text, reply_text] = text_allocations();
    std::printf("targets of the awaited call:\n");
    for (const auto& [name, m] : results) {
        std::printf("  %-3s p50 a/b %.2f <= 1.2: %s; 8 threads calls/s a/b %.2f >= 0.7: %s\n", name, m.p50_ratio,
                    verdict(m.p50_ratio, 1.2, true), m.rate_ratio, verdict(m.rate_ratio, 0.7, false));
        std::printf("      allocations a call %.0f <= 10: %s; of them the request (record and frame) %.0f, the "
                    "reply read %.0f, the connector's and the transport's own %.0f\n",
                    m.allocations, verdict(m.allocations, 10, true), request_text, reply_text,
                    m.allocations - request_text - reply_text);
    }

    close(control[1]);  // the gateway stops
    int status = 0;
    waitpid(child, &status, 0);
    std::remove(identity.pem_path.c_str());
    return 0;
}
