/*
 * Drives one loopback TCP socket by hand: it connects, pushes raw bytes, and cuts HTTP/1.x replies
 * out of the received stream. Bytes that arrive beyond the current reply stay in pending, and the
 * next ReadReply starts from them. ClosedWithin reads the socket directly and throws the data
 * away, so call it after reading the replies that matter. A descriptor of -1 marks a closed
 * connection throughout.
 */
#include "tests/server/RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace slingcell::test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as "wait forever"; a passed deadline
// becomes a single non-blocking check.
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left));
}

}  // namespace

RawConnection::RawConnection(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // On Linux the send timeout also limits a blocking connect, so it has to be set before
    // connecting.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Without Nagle's delay, small pieces leave as they are sent, which keeps a test's own pacing
    // visible to the server.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Close();
}

RawConnection::~RawConnection() { Close(); }

RawConnection::RawConnection(RawConnection&& other) noexcept : fd(other.fd), pending(std::move(other.pending)) {
    // The source must forget the descriptor, or its destructor would close the socket this object
    // now owns.
    other.fd = -1;
}

void RawConnection::Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool RawConnection::Send(const std::string& text) {
    size_t sent = 0;
    while (fd >= 0 && sent < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would end the test program.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return fd >= 0;
}

std::optional<RawReply> RawConnection::ReadReply(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string& buffer = pending;
    auto readMore = [&]() -> bool {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, RemainingMs(deadline)) <= 0) return false;
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
        return true;
    };
    size_t headerEnd = std::string::npos;
    while (fd >= 0 && (headerEnd = buffer.find("\r\n\r\n")) == std::string::npos)
        if (!readMore()) return std::nullopt;
    if (fd < 0) return std::nullopt;
    RawReply reply;
    reply.Headers = buffer.substr(0, headerEnd);
    std::transform(reply.Headers.begin(), reply.Headers.end(), reply.Headers.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Twelve characters are the shortest usable status line, "http/1.1 200"; the code starts at
    // offset 9, after "http/1.1 ".
    if (reply.Headers.rfind("http/1.", 0) != 0 || reply.Headers.size() < 12) return std::nullopt;
    reply.Status = std::atoi(reply.Headers.c_str() + 9);
    // A reply without Content-Length counts as having an empty body. The 15 skips
    // "content-length:", and strtoul passes over the space that follows.
    size_t length = 0;
    const auto at = reply.Headers.find("content-length:");
    if (at != std::string::npos) length = std::strtoul(reply.Headers.c_str() + at + 15, nullptr, 10);
    while (buffer.size() < headerEnd + 4 + length)
        if (!readMore()) return std::nullopt;
    reply.Body = buffer.substr(headerEnd + 4, length);
    // The 4 is the blank line. With headerEnd 100 and length 20, 124 bytes are removed and the
    // rest belongs to the next reply.
    buffer.erase(0, headerEnd + 4 + length);
    return reply;
}

bool RawConnection::ClosedWithin(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // Zero is an orderly end of stream and a negative result an error such as a reset; both
        // count as closed.
        if (n <= 0) return true;
    }
    return true;
}

std::string PostRequest(const std::string& operation, const std::string& body, const std::string& extraHeaders) {
    return "POST /Client/" + operation + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace slingcell::test
