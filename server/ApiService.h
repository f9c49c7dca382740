#pragma once
// The PlayFab Client operations the game uses, over JSON bodies: parses and checks a
// request, authenticates its session ticket, runs it against the PlayerStore and
// builds the reply envelope. Knows nothing of HTTP transport (EmbeddedServer does
// that), so it can be driven directly too.
//
// Every failure is a PlayFab error reply ({code, status, error, errorCode,
// errorMessage[, errorDetails]}) and changes nothing. Thread-safe (the store is).

#include <string>

namespace slingcell::server {

class PlayerStore;

struct ApiRequest {
    std::string Operation;              // "LoginWithCustomID", from POST /Client/{Operation}
    std::string ContentType;            // the Content-Type header, "" when absent
    std::string Authorization;          // the X-Authorization header, "" when absent
    bool ReportErrorAsSuccess = false;  // X-ReportErrorAsSuccess: true
    std::string Body;
};

struct ApiResponse {
    int HttpStatus = 200;
    std::string Body;         // JSON envelope
    std::string ErrorName;    // "" on success; for the server's log
    std::string Problem;      // internal failure text for the log, never sent
};

class ApiService {
public:
    explicit ApiService(PlayerStore& store);

    ApiResponse Handle(const ApiRequest& request);

    // The reply to a body over the size limit (the transport refuses it unread).
    static ApiResponse BodyTooLarge(size_t limitBytes, bool reportErrorAsSuccess);

    // The reply for a path that is not /Client/{Operation}.
    static ApiResponse NotFound(const std::string& path, bool reportErrorAsSuccess);

    // Replies of the network face: a Content-Encoding other than gzip or deflate
    // (415), a compressed body that does not decode (400), headers over the limit
    // (431), a request that arrives while the server stops (503).
    static ApiResponse UnsupportedEncoding(bool reportErrorAsSuccess);
    static ApiResponse BrokenEncoding(bool reportErrorAsSuccess);
    static ApiResponse HeadersTooLarge(size_t limitBytes, bool reportErrorAsSuccess);
    static ApiResponse ShuttingDown(bool reportErrorAsSuccess);

    // Whether name is an operation this server answers (metrics label only those).
    static bool IsOperation(const std::string& name);

private:
    PlayerStore& store;
};

}  // namespace slingcell::server
