#pragma once
// A reply from outside the frame loop (an HTTP response) as a recording keeps it: which
// request it answered, and what came back. A recording lists, per frame, the replies
// the frame delivered; its replay delivers the same replies on the same frames instead
// of asking anyone, so a run that went online plays back the same, headless or not,
// however fast or slow the backend was when it was recorded.

#include <cstdint>
#include <string>

namespace engine {

struct ReplyRecord {
    uint64_t Ticket = 0;      // the request's number, in the order the run made them (from 1)
    std::string Call;         // what was asked ("LoginWithGoogleAccount"): a replay checks it
    int Status = 0;           // HTTP status, 0 when no reply came
    std::string Body;         // as received, less what must not be kept (session tickets)
    std::string Error;        // why no reply came; "" when one did
    bool TimedOut = false;

    bool operator==(const ReplyRecord&) const = default;
};

}  // namespace engine
