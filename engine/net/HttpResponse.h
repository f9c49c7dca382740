#pragma once
// The outcome of one HTTP request made by engine::HttpClient.

#include <string>
#include <utility>
#include <vector>

namespace engine {

// Header fields in sending order; names compare case-insensitively on the wire.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Either a reply from the server (TransportError empty, Status is its status line's
// number, Body its body) or a failure before any reply arrived (TransportError holds
// a sentence saying what went wrong, Status is 0, Body is empty).
struct HttpResponse {
    int Status = 0;              // HTTP status number, 0 when no reply came
    std::string Body;            // reply body, as received (no decoding but gzip/brotli)
    HttpHeaders Headers;         // reply headers
    std::string TransportError;  // empty when the server replied
    bool TimedOut = false;       // the failure was the request running out of time

    [[nodiscard]] bool HasReply() const { return TransportError.empty(); }
};

}  // namespace engine
