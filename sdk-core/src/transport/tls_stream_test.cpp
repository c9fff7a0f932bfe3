// The I/O scheduler's inlined bookkeeping trips this optimiser warning in the library's
// own code; nothing of ours is concerned.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include "transport/tls_stream.hpp"

#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <openssl/ssl.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/server_frame.hpp"
#include "transport/connection_session.hpp"
#include "transport/wire.hpp"

namespace sdk_core::transport {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;
using tcp = net::ip::tcp;
using Kind = IoStep::Kind;

// Failure guard only: every wait below normally ends in milliseconds.
constexpr int kGuardMs = 30'000;

// Waits until the socket can take the step the session waits for.
bool ready_for(int fd, Kind want) {
    pollfd p{fd, static_cast<short>(want == Kind::WantRead ? POLLIN : POLLOUT), 0};
    return ::poll(&p, 1, kGuardMs) == 1;
}

// Reads until the session has something to say: bytes, or the end of the connection.
IoStep read_step(TlsStream& s, std::span<char> into) {
    for (;;) {
        IoStep step = s.read_now(into);
        if (!step.waits()) return step;
        if (!ready_for(s.fd(), step.kind)) return IoStep{Kind::Failed, 0, net::error::timed_out};
    }
}

// A self-signed certificate made for the run.
struct Identity {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_EC_gen("P-256"), &EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert{X509_new(), &X509_free};

    Identity() {
        X509* c = cert.get();
        X509_set_version(c, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
        X509_gmtime_adj(X509_getm_notBefore(c), 0);
        X509_gmtime_adj(X509_getm_notAfter(c), 3600);
        X509_set_pubkey(c, key.get());
        X509_NAME* name = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1,
                                   -1, 0);
        X509_set_issuer_name(c, name);
        X509_sign(c, key.get(), EVP_sha256());
    }
};

// A TLS server on loopback driven by plain blocking OpenSSL calls, and the client stream
// connected to it.
class TlsStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        client_ = std::make_unique<TlsStream>(connect(), client_ctx_);
        handshake(*client_);
    }

    // A TCP connection to the test's server socket.
    beast::tcp_stream connect() {
        beast::tcp_stream stream(io_);
        stream.socket().connect(acceptor_.local_endpoint());
        server_socket_ = acceptor_.accept();
        return stream;
    }

    // The TLS handshake of `client` with a new server session on the server socket.
    void handshake(TlsStream& client) {
        static const Identity identity;
        SSL_CTX* ctx = server_ctx_.native_handle();
        ASSERT_EQ(SSL_CTX_use_certificate(ctx, identity.cert.get()), 1);
        ASSERT_EQ(SSL_CTX_use_PrivateKey(ctx, identity.key.get()), 1);
        server_.reset(SSL_new(ctx));
        SSL_set_fd(server_.get(), server_socket_.native_handle());

        bool accepted = false;
        std::thread server([&] { accepted = SSL_accept(server_.get()) == 1; });
        error_code ec = net::error::operation_aborted;
        client.async_handshake(net::ssl::stream_base::client, [&](error_code e) { ec = e; });
        io_.restart();
        io_.run();
        server.join();
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_TRUE(accepted);
    }

    // Waits until the wire's socket is readable, then reads.
    static IoStep read_when_ready(Wire& wire, std::span<char> buf) {
        pollfd p{wire.fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, kGuardMs), 1);
        return wire.read(buf);
    }

    // A wire over a new connection, past the session's own messages (tickets): the server
    // writes "0" and the wire reads it after them.
    void open_wire(std::unique_ptr<Wire>& wire) {
        auto ws = std::make_unique<TlsWebSocket>(connect(), client_ctx_);
        handshake(ws->next_layer().next_layer());
        wire = make_wire(std::make_unique<net::io_context>(), std::move(ws),
                         std::shared_ptr<net::ssl::context>(&client_ctx_, [](net::ssl::context*) {}));
        std::array<char, 64> buf{};
        ASSERT_EQ(SSL_write(server_.get(), "0", 1), 1);
        IoStep step;
        while ((step = read_when_ready(*wire, buf)).kind == Kind::WantRead) {
        }
        ASSERT_EQ(step.kind, Kind::Done) << step.error.message();
        ASSERT_EQ(std::string(buf.data(), step.bytes), "0");
    }

    // Waits until the socket holds `bytes` at least, so that one read takes them all.
    static void wait_for_bytes(int fd, int bytes) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
        for (int waiting = 0; waiting < bytes;) {
            pollfd p{fd, POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, kGuardMs), 1);
            ASSERT_EQ(::ioctl(fd, FIONREAD, &waiting), 0);
            ASSERT_LT(std::chrono::steady_clock::now(), guard) << waiting << " of " << bytes << " bytes came";
            if (waiting < bytes) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the rest is on its way
        }
    }
    static void wait_for_bytes(Wire& wire, int bytes) { wait_for_bytes(wire.fd(), bytes); }

    net::io_context io_;
    tcp::acceptor acceptor_{io_, tcp::endpoint(net::ip::address_v4::loopback(), 0)};
    net::ssl::context client_ctx_{net::ssl::context::tls_client};  // trusts any server: not under test here
    net::ssl::context server_ctx_{net::ssl::context::tls_server};
    tcp::socket server_socket_{io_};
    std::unique_ptr<TlsStream> client_;
    std::unique_ptr<SSL, decltype(&SSL_free)> server_{nullptr, &SSL_free};
};

TEST_F(TlsStreamTest, DirectStepsCarryWholeDataBothWaysAndSayWhenTheyWouldBlock) {
    // Small socket buffers: the writer meets a full socket long before the data ends.
    client_->socket().set_option(net::socket_base::send_buffer_size(32 * 1024));
    server_socket_.set_option(net::socket_base::receive_buffer_size(32 * 1024));
    std::string sent(1U << 20U, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 131 + i / 7);
    std::string echoed(sent.size(), '\0');

    // Nothing has come yet, and the server reads nothing yet: both steps say they would block.
    EXPECT_EQ(client_->read_now(echoed).kind, Kind::WantRead);
    std::size_t written = 0;
    IoStep w;
    while (written < sent.size() && (w = client_->write_now(std::span(sent).subspan(written))).kind == Kind::Done) {
        ASSERT_GT(w.bytes, 0U);
        written += w.bytes;
    }
    ASSERT_LT(written, sent.size());
    ASSERT_EQ(w.kind, Kind::WantWrite) << w.error.message();

    std::thread echo([&] {
        std::vector<char> buf(64 * 1024);
        for (std::size_t done = 0; done < sent.size();) {
            std::size_t n = 0;
            if (SSL_read_ex(server_.get(), buf.data(), buf.size(), &n) != 1) return;
            std::size_t out = 0;
            if (SSL_write_ex(server_.get(), buf.data(), n, &out) != 1) return;
            done += n;
        }
    });
    // Both ways at once; a step that would block waits on the socket, never in the step.
    std::size_t read = 0;
    while (read < sent.size()) {
        short events = 0;
        if (written < sent.size()) {
            w = client_->write_now(std::span(sent).subspan(written));
            ASSERT_TRUE(w.kind == Kind::Done || w.waits()) << w.error.message();
            written += w.bytes;
            if (w.waits()) events |= w.kind == Kind::WantRead ? POLLIN : POLLOUT;
        }
        const IoStep r = client_->read_now(std::span(echoed).subspan(read));
        ASSERT_TRUE(r.kind == Kind::Done || r.waits()) << r.error.message();
        read += r.bytes;
        if (r.waits()) {
            events |= r.kind == Kind::WantRead ? POLLIN : POLLOUT;
            pollfd p{client_->fd(), events, 0};
            ASSERT_EQ(::poll(&p, 1, kGuardMs), 1);
        }
    }
    echo.join();
    EXPECT_EQ(written, sent.size());
    EXPECT_TRUE(echoed == sent);
    // Empty spans move nothing and wait for nothing.
    EXPECT_EQ(client_->read_now({}).kind, Kind::Done);
    EXPECT_EQ(client_->write_now({}).kind, Kind::Done);
}

TEST_F(TlsStreamTest, EveryWayThePeerEndsIsReported) {
    struct Case {
        const char* how;
        Kind kind;
        error_code error;
    };
    const Case cases[] = {
        {"close_notify", Kind::Closed, net::error::eof},
        {"close without close_notify", Kind::Closed, net::ssl::error::stream_truncated},
        {"reset", Kind::Failed, net::error::connection_reset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        if (&c != &cases[0]) SetUp();
        const std::string how = c.how;
        ASSERT_EQ(SSL_write(server_.get(), "last", 4), 4);
        if (how == "close_notify") SSL_shutdown(server_.get());
        if (how == "reset") server_socket_.set_option(net::socket_base::linger(true, 0));
        server_socket_.close();

        std::array<char, 16> buf{};
        IoStep step = read_step(*client_, buf);
        // What came before the end is read first, unless the reset discarded it.
        if (how != "reset" || step.kind == Kind::Done) {
            ASSERT_EQ(step.kind, Kind::Done) << step.error.message();
            EXPECT_EQ(std::string(buf.data(), step.bytes), "last");
            step = read_step(*client_, buf);
        }
        EXPECT_EQ(step.kind, c.kind);
        EXPECT_EQ(step.error, c.error) << step.error.message();
    }
}

TEST_F(TlsStreamTest, WritingToAPeerThatHasGoneFailsWithoutASignal) {
    SSL_shutdown(server_.get());
    server_socket_.close();
    std::array<char, 16> buf{};
    ASSERT_EQ(read_step(*client_, buf).error, net::error::eof);
    // The session may still write after the peer's close_notify; the socket refuses it, and
    // the process gets no SIGPIPE for it (the test would die of one).
    const std::string data(1024, 'x');
    IoStep step;
    for (int i = 0; i < 10'000 && (step.kind == Kind::Done || step.waits()); ++i) {
        if (step.waits()) {
            ASSERT_TRUE(ready_for(client_->fd(), step.kind));
        }
        step = client_->write_now(data);
    }
    // After the peer's close_notify, OpenSSL reports the failed write as the session's end.
    EXPECT_TRUE(step.kind == Kind::Closed || step.kind == Kind::Failed);
    EXPECT_TRUE(step.error == net::error::eof || step.error == net::error::broken_pipe ||
                step.error == net::error::connection_reset)
        << step.error.message();
}

TEST_F(TlsStreamTest, StepsAfterTheSocketIsClosedFailWithoutTouchingIt) {
    // The closed socket's number goes to a new descriptor, which must never see a byte.
    const int old_fd = client_->fd();
    client_->socket().close();
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int other = pair[0] == old_fd ? pair[1] : pair[0];
    EXPECT_TRUE(pair[0] == old_fd || pair[1] == old_fd);

    std::array<char, 4> buf{};
    for (const IoStep step : {client_->read_now(buf), client_->write_now(std::string_view("data"))}) {
        EXPECT_EQ(step.kind, Kind::Failed);
        EXPECT_EQ(step.error, net::error::bad_descriptor);
    }
    error_code ec;
    teardown(beast::role_type::client, *client_, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(::recv(other, buf.data(), buf.size(), MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST_F(TlsStreamTest, AsioOperationsCompleteOutsideTheInitiatingCall) {
    ASSERT_EQ(SSL_write(server_.get(), "ready", 5), 5);
    std::array<char, 16> buf{};
    // The bytes are in the socket before the read starts: it may finish at once, but its
    // handler still runs from the context, not from the call.
    pollfd p{client_->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, kGuardMs), 1);
    std::string got;
    bool read_done = false;
    client_->async_read_some(net::buffer(buf), [&](error_code ec, std::size_t n) {
        EXPECT_FALSE(ec) << ec.message();
        got.append(buf.data(), n);
        read_done = true;
    });
    bool write_done = false;
    // Several pieces go out as one run, in order.
    const std::array pieces{net::const_buffer("ab", 2), net::const_buffer("cd", 2), net::const_buffer("ef", 2)};
    client_->async_write_some(pieces, [&](error_code ec, std::size_t n) {
        EXPECT_FALSE(ec) << ec.message();
        EXPECT_EQ(n, 6U);
        write_done = true;
    });
    EXPECT_FALSE(read_done);
    EXPECT_FALSE(write_done);
    io_.restart();
    io_.run();
    EXPECT_TRUE(read_done);
    EXPECT_TRUE(write_done);
    while (got.size() < 5 && read_done) {
        read_done = false;
        client_->async_read_some(net::buffer(buf), [&](error_code ec, std::size_t n) {
            if (!ec) got.append(buf.data(), n);
            read_done = !ec;
        });
        io_.restart();
        io_.run();
    }
    EXPECT_EQ(got, "ready");
    std::array<char, 6> echoed{};
    std::size_t n = 0;
    ASSERT_EQ(SSL_read_ex(server_.get(), echoed.data(), echoed.size(), &n), 1);
    EXPECT_EQ(std::string(echoed.data(), n), "abcdef");
}

// The wire takes every record the session holds in one read; an end or a failure right behind
// them comes on the next read, as the session said it.
TEST_F(TlsStreamTest, AWireReadsEveryRecordThereAndThenTheEndBehindThem) {
    for (const bool bad_record : {false, true}) {
        SCOPED_TRACE(bad_record ? "bad record" : "close_notify");
        std::unique_ptr<Wire> wire;
        ASSERT_NO_FATAL_FAILURE(open_wire(wire));
        std::array<char, 64> buf{};

        ASSERT_EQ(SSL_write(server_.get(), "one", 3), 3);
        ASSERT_EQ(SSL_write(server_.get(), "two", 3), 3);
        int record_bytes = 2 * (5 + 3 + 1 + 16);  // TLS 1.3 records of three bytes each
        if (bad_record) {
            const std::array<unsigned char, 5 + 32> junk{0x17, 0x03, 0x03, 0x00, 0x20};
            ASSERT_EQ(::send(server_socket_.native_handle(), junk.data(), junk.size(), 0),
                      static_cast<ssize_t>(junk.size()));
            record_bytes += static_cast<int>(junk.size());
        } else {
            SSL_shutdown(server_.get());
            record_bytes += 5 + 2 + 1 + 16;
        }
        // Everything is in the socket before the wire reads.
        ASSERT_NO_FATAL_FAILURE(wait_for_bytes(*wire, record_bytes));
        IoStep step = read_when_ready(*wire, buf);
        if (step.kind == Kind::WantRead) step = wire->read(buf);  // the last read was short: it looks again
        ASSERT_EQ(step.kind, Kind::Done) << step.error.message();
        EXPECT_EQ(std::string(buf.data(), step.bytes), "onetwo");
        step = wire->read(buf);
        if (bad_record) {
            EXPECT_EQ(step.kind, Kind::Failed);
            EXPECT_EQ(ERR_GET_REASON(static_cast<unsigned long>(step.error.value())), SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC)
                << step.error.message();
        } else {
            EXPECT_EQ(step.kind, Kind::Closed);
            EXPECT_EQ(step.error, net::error::eof) << step.error.message();
        }
    }
}

// A record longer than a read's room stays in the session, which then gives the rest over the
// next reads though nothing more comes from the socket.
TEST_F(TlsStreamTest, AWireGivesWhatItsSessionHoldsWithNothingMoreFromTheSocket) {
    std::unique_ptr<Wire> wire;
    ASSERT_NO_FATAL_FAILURE(open_wire(wire));
    std::array<char, 64> buf{};
    const std::string text(200, 'x');
    ASSERT_EQ(SSL_write(server_.get(), text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
    ASSERT_NO_FATAL_FAILURE(wait_for_bytes(*wire, 5 + 200 + 1 + 16));  // one TLS 1.3 record, all in the socket
    IoStep step = wire->read(buf);
    if (step.kind == Kind::WantRead) step = wire->read(buf);  // the last read was short: it looks again
    std::string got;
    for (;;) {
        ASSERT_EQ(step.kind, Kind::Done) << got.size() << " bytes read; " << step.error.message();
        got.append(buf.data(), step.bytes);
        if (got.size() >= text.size()) break;
        step = wire->read(buf);
    }
    EXPECT_EQ(got, text);
    EXPECT_EQ(wire->read(buf).kind, Kind::WantRead);
}

// A wire whose first write (the keep-alive's Ping, on the session's I/O thread) is held until
// the test opens the gate, then waits for room once, as a write that found the socket full
// would, and goes out.
class HeldWriteWire final : public Wire {
public:
    HeldWriteWire(std::unique_ptr<Wire> inner, std::promise<void>& entered, std::shared_future<void> gate)
        : inner_(std::move(inner)), entered_(entered), gate_(std::move(gate)) {}

    int fd() override { return inner_->fd(); }
    IoStep read(std::span<char> into) override { return inner_->read(into); }
    bool short_read_drains() const override { return inner_->short_read_drains(); }
    void forget_short_read() override { inner_->forget_short_read(); }
    void say_goodbye() noexcept override { inner_->say_goodbye(); }
    std::size_t write(std::span<iovec> pieces, Clock::time_point deadline, const RoomWait& wait) override {
        if (std::exchange(first_, false)) {
            entered_.set_value();
            gate_.wait();
            if (!wait(deadline)) return 0;
        }
        return inner_->write(pieces, deadline, wait);
    }

private:
    std::unique_ptr<Wire> inner_;
    std::promise<void>& entered_;
    std::shared_future<void> gate_;
    bool first_ = true;  // the writer's: one write at a time
};

// What a write's wait for room reads in a bounded round is handed on at once, whatever the
// round leaves behind it: records inside the TLS session while the socket is empty, or a
// short read from the socket; and so is the next text, which comes on its own later.
TEST_F(TlsStreamTest, WhatAWriteWaitingForRoomLeftUnreadIsHandedOnAtOnceAndSoIsTheNextText) {
    using namespace std::chrono_literals;
    struct Case {
        std::size_t size;  // of each text, sent as a record of its own
        int count;         // in one burst, all in the socket before the wait reads
    };
    // Shapes of the burst after which the wait's round stops with a short read from the socket
    // behind it, or with texts inside the session.
    for (const auto c : {Case{996, 200}, Case{3996, 65}, Case{5996, 32}}) {
        SCOPED_TRACE(std::to_string(c.count) + " texts of " + std::to_string(c.size) + " bytes");
        std::unique_ptr<Wire> wire;
        ASSERT_NO_FATAL_FAILURE(open_wire(wire));
        const int fd = wire->fd();
        std::promise<void> entered;
        std::promise<void> gate;
        auto [tx, rx] = channel::unbounded<TransportMessage>();
        ConnectionOptions options;  // the keep-alive's first Ping goes out at once, its check only after the test
        options.ping_interval = 1h;
        options.pong_deadline = 59min;
        auto session = make_direct_session(std::make_unique<HeldWriteWire>(std::move(wire), entered, gate.get_future().share()),
                                           "", std::nullopt, tx, options, {});
        entered.get_future().wait();  // the I/O thread is held in its write: nobody reads
        const int room = 1 << 20;     // the whole burst fits in the socket
        ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room), 0);
        const auto before = BIO_number_written(SSL_get_wbio(server_.get()));
        for (int i = 0; i < c.count; ++i) {
            std::string text = std::to_string(i);
            text.resize(c.size, '.');
            const std::string frame = testing::server_frame(0x81, text);
            ASSERT_EQ(SSL_write(server_.get(), frame.data(), static_cast<int>(frame.size())), static_cast<int>(frame.size()));
        }
        ASSERT_NO_FATAL_FAILURE(wait_for_bytes(fd, static_cast<int>(BIO_number_written(SSL_get_wbio(server_.get())) - before)));
        gate.set_value();
        // Nothing more comes from the gateway meanwhile: what came is handed on all the same.
        for (int i = 0; i < c.count; ++i) {
            const auto m = rx.recv_timeout(5s);
            ASSERT_TRUE(m) << "text " << i << " of " << c.count << " was not handed on";
            EXPECT_TRUE(m->text.starts_with(std::to_string(i) + ".")) << i;
        }
        const std::string next = testing::server_frame(0x81, "next");
        ASSERT_EQ(SSL_write(server_.get(), next.data(), static_cast<int>(next.size())), static_cast<int>(next.size()));
        const auto m = rx.recv_timeout(5s);
        ASSERT_TRUE(m) << "the next text was not handed on";
        EXPECT_EQ(m->text, "next");
        ::shutdown(server_socket_.native_handle(), SHUT_RDWR);  // the gateway's end
        EXPECT_TRUE(session->wait_closed(std::chrono::seconds(30)));
        // The wire's socket belongs to this test's I/O context: the session is freed here, once
        // its thread has let it go, not on that thread after the test.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (session.use_count() > 1 && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
        EXPECT_EQ(session.use_count(), 1);
    }
}

}  // namespace
}  // namespace sdk_core::transport
