#include "transport/tls_stream.hpp"

#include <cerrno>
#include <memory>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <sys/socket.h>

namespace sdk_core::transport {
namespace {

namespace net = boost::asio;
using boost::system::error_code;

// OpenSSL's error codes in the category Asio's TLS stream uses, so their texts read the same.
error_code ssl_error_code(unsigned long code) {
    return error_code(static_cast<int>(code), net::error::get_ssl_category());
}

// The socket BIO writes with write(2), which raises SIGPIPE on a connection the peer has
// closed; this method is the socket BIO with writes that never signal.
int write_no_signal(BIO* bio, const char* data, int size) {
    const ssize_t n = ::send(static_cast<int>(BIO_get_fd(bio, nullptr)), data, static_cast<std::size_t>(size),
                             MSG_NOSIGNAL);
    BIO_clear_retry_flags(bio);
    if (n <= 0 && BIO_sock_should_retry(static_cast<int>(n)) != 0) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

const BIO_METHOD* socket_method() {
    static const BIO_METHOD* method = [] {
        const BIO_METHOD* socket = BIO_s_socket();
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                     "socket without SIGPIPE");
        if (m == nullptr) return static_cast<BIO_METHOD*>(nullptr);
        if (BIO_meth_set_write(m, write_no_signal) != 1 ||
            BIO_meth_set_read(m, BIO_meth_get_read(socket)) != 1 ||
            BIO_meth_set_puts(m, BIO_meth_get_puts(socket)) != 1 ||
            BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(socket)) != 1 ||
            BIO_meth_set_create(m, BIO_meth_get_create(socket)) != 1 ||
            BIO_meth_set_destroy(m, BIO_meth_get_destroy(socket)) != 1) {
            BIO_meth_free(m);
            return static_cast<BIO_METHOD*>(nullptr);
        }
        return m;
    }();
    return method;
}

[[noreturn]] void throw_openssl(const char* what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    throw boost::system::system_error(ssl_error_code(code), what);
}

}  // namespace

TlsStream::TlsStream(next_layer_type&& next, net::ssl::context& ctx) : next_(std::move(next)) {
    socket().non_blocking(true);
    ERR_clear_error();
    const BIO_METHOD* method = socket_method();
    if (method == nullptr) throw_openssl("cannot make the socket BIO");
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.native_handle()), &SSL_free);
    if (!ssl) throw_openssl("cannot make the TLS session");
    // Writes may end after a whole record, and a retried write may come from another address.
    SSL_set_mode(ssl.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    BIO* bio = BIO_new(method);
    if (bio == nullptr) throw_openssl("cannot make the socket BIO");
    BIO_set_fd(bio, fd(), BIO_NOCLOSE);  // the socket is closed by its own object
    SSL_set_bio(ssl.get(), bio, bio);
    ssl_ = ssl.release();
}

TlsStream::~TlsStream() { SSL_free(ssl_); }

IoStep TlsStream::finish(int ok, std::size_t moved) {
    if (ok == 1) return IoStep{IoStep::Kind::Done, moved, {}};
    const int saved_errno = errno;
    const int kind = SSL_get_error(ssl_, ok);
    const unsigned long code = ERR_get_error();
    if (code != 0 && ERR_peek_error() != 0) ERR_clear_error();
    switch (kind) {
        case SSL_ERROR_WANT_READ: return IoStep{IoStep::Kind::WantRead, 0, {}};
        case SSL_ERROR_WANT_WRITE: return IoStep{IoStep::Kind::WantWrite, 0, {}};
        case SSL_ERROR_ZERO_RETURN: return IoStep{IoStep::Kind::Closed, 0, net::error::eof};
        case SSL_ERROR_SYSCALL:
            // The socket's own error, as the socket would give it; none means the
            // connection ended without close_notify.
            if (code != 0) return IoStep{IoStep::Kind::Failed, 0, ssl_error_code(code)};
            if (saved_errno != 0) {
                return IoStep{IoStep::Kind::Failed, 0, error_code(saved_errno, boost::system::system_category())};
            }
            return IoStep{IoStep::Kind::Closed, 0, net::ssl::error::stream_truncated};
        case SSL_ERROR_SSL:
            if (ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
                return IoStep{IoStep::Kind::Closed, 0, net::ssl::error::stream_truncated};
            }
            return IoStep{IoStep::Kind::Failed, 0, ssl_error_code(code)};
        default: return IoStep{IoStep::Kind::Failed, 0, net::ssl::error::unexpected_result};
    }
}

template <class Call>
IoStep TlsStream::step(Call call) {
    // A closed socket's number may already belong to another descriptor.
    if (!socket().is_open()) return IoStep{IoStep::Kind::Failed, 0, net::error::bad_descriptor};
    if (ERR_peek_error() != 0) ERR_clear_error();  // what is left on this thread's queue is not ours
    errno = 0;
    std::size_t moved = 0;
    const int ok = call(&moved);
    return finish(ok, moved);
}

IoStep TlsStream::read_now(std::span<char> into) {
    if (into.empty()) return IoStep{};
    return step([&](std::size_t* moved) { return SSL_read_ex(ssl_, into.data(), into.size(), moved); });
}

IoStep TlsStream::write_now(std::span<const char> from) {
    if (from.empty()) return IoStep{};
    return step([&](std::size_t* moved) { return SSL_write_ex(ssl_, from.data(), from.size(), moved); });
}

IoStep TlsStream::connect_now() {
    return step([&](std::size_t*) { return SSL_connect(ssl_); });
}

void TlsStream::notify_close() noexcept {
    // Only on an open socket after a finished handshake, and once: a second call would wait
    // for the peer's.
    if (socket().is_open() && SSL_is_init_finished(ssl_) == 1 &&
        (SSL_get_shutdown(ssl_) & SSL_SENT_SHUTDOWN) == 0) {
        (void)SSL_shutdown(ssl_);
    }
    ERR_clear_error();
}

void TlsStream::use_memory_bios() {
    BIO* input = BIO_new(BIO_s_mem());
    BIO* output = BIO_new(BIO_s_mem());
    if (input == nullptr || output == nullptr) {
        BIO_free(input);
        BIO_free(output);
        throw_openssl("cannot make the record buffers");
    }
    BIO_set_mem_eof_return(input, -1);  // empty means "more to come", not the end
    SSL_set_bio(ssl_, input, output);    // the socket BIO is freed
    input_ = input;
    output_ = output;
}

void TlsStream::put_input(std::span<const char> records) {
    for (std::size_t at = 0; at < records.size();) {
        const int n = BIO_write(input_, records.data() + at, static_cast<int>(std::min<std::size_t>(records.size() - at, 1 << 30)));
        if (n <= 0) throw_openssl("cannot keep the records read");
        at += static_cast<std::size_t>(n);
    }
}

void TlsStream::end_input() {
    BIO_set_mem_eof_return(input_, 0);
    input_ended_ = true;
}

bool TlsStream::may_read() const noexcept {
    return input_ended_ || BIO_ctrl_pending(input_) != 0 || SSL_has_pending(ssl_) == 1;
}

bool TlsStream::take_output(std::string& into) {
    const auto pending = BIO_ctrl_pending(output_);
    if (pending == 0) return false;
    const std::size_t at = into.size();
    into.resize(at + pending);
    const int n = BIO_read(output_, into.data() + at, static_cast<int>(pending));
    into.resize(at + static_cast<std::size_t>(std::max(n, 0)));
    return n > 0;
}

void teardown(boost::beast::role_type, TlsStream& stream, error_code& ec) {
    stream.notify_close();
    auto& socket = stream.socket();
    error_code ignored;
    socket.shutdown(net::socket_base::shutdown_both, ignored);
    socket.close(ec);
}

}  // namespace sdk_core::transport
