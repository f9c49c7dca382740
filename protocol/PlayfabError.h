#pragma once
// A failed PlayFab call, as the game's code sees it: the server's error reply, or a
// failure the client made up when no usable reply arrived (ConnectionError for a
// refused, broken or timed-out connection; JsonParseError for a reply that is not
// JSON or not of the expected shape).

#include "protocol/PlayfabErrorCode.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace slingcell::playfab {

struct PlayfabError {
    int HttpCode = 0;                 // the body's code (HTTP status), 0 when no reply came
    std::string HttpStatus;           // "BadRequest", "Unauthorized"; "" when no reply came
    PlayfabErrorCode Error = PlayfabErrorCode::UnkownError;  // numeric code (errorCode)
    std::string ErrorName;            // the wire name (error), "AccountNotFound"
    std::string ErrorMessage;         // text for people; never match on it
    std::map<std::string, std::vector<std::string>> ErrorDetails;  // field -> problems
    std::optional<double> RetryAfterSeconds;  // only on throttling replies

    // The numeric code as a plain int (1001 for AccountNotFound).
    [[nodiscard]] int ErrorCode() const { return static_cast<int>(Error); }

    // "AccountNotFound (1001): User not found", with the details after it.
    [[nodiscard]] std::string Report() const {
        std::string text = (ErrorName.empty() ? "Error" : ErrorName) + " (" + std::to_string(ErrorCode()) + "): " +
                           ErrorMessage;
        for (const auto& [field, problems] : ErrorDetails)
            for (const auto& problem : problems) text += "\n  " + field + ": " + problem;
        return text;
    }
};

}  // namespace slingcell::playfab
