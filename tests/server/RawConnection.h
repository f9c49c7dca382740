#pragma once
// A plain TCP connection to a loopback port, for tests that speak HTTP byte by byte:
// slow senders, silent connections, chunked and compressed bodies, many sockets at
// once. Every wait is bounded.

#include <chrono>
#include <optional>
#include <string>

namespace slingcell::test {

struct RawReply {
    int Status = 0;
    std::string Headers;  // the header block, lower-cased names and values as sent
    std::string Body;
};

class RawConnection {
public:
    // Connects (blocking, up to 5 s); Open() is false when that failed.
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(RawConnection&& other) noexcept;
    RawConnection& operator=(RawConnection&&) = delete;
    RawConnection(const RawConnection&) = delete;

    [[nodiscard]] bool Open() const { return fd >= 0; }
    [[nodiscard]] int Fd() const { return fd; }

    // Sends all of text; false when the peer closed or reset the connection.
    bool Send(const std::string& text);

    // Reads one whole reply (Content-Length bodies) within timeout.
    std::optional<RawReply> ReadReply(std::chrono::milliseconds timeout);

    // True when the server closes the connection (EOF or reset) within timeout;
    // anything it sends before is discarded.
    bool ClosedWithin(std::chrono::milliseconds timeout);

    void Close();

private:
    int fd = -1;
    std::string pending;  // bytes read past the previous reply
};

// A POST to /Client/{operation} with a JSON body, keep-alive.
std::string PostRequest(const std::string& operation, const std::string& body, const std::string& extraHeaders = "");

}  // namespace slingcell::test
