#pragma once
// A queue of work handed to the main thread. Worker threads (HTTP, the embedded
// server) post closures; the frame loop drains the queue once per frame, so every
// closure runs on the main thread between input and physics, never on a worker.
//
// Replies to requests (HTTP) are posted with a ticket the request took on the main
// thread (NewTicket), and the queue can record and replay them:
//   Live     replies run at the first drain after they arrive (the default);
//   Record   the same, and each drain keeps a copy of the replies it delivered
//            (TakeDelivered), which a recording writes into the frame's line;
//   Replay   nothing is asked: a request registers itself (AwaitReply), and the frame's
//            recorded replies (DrainFrame) are delivered to the requests with their
//            tickets. A recorded reply that no request of this run is waiting for,
//            or one that answers another call, means the run went elsewhere than the
//            recording: ReplayProblem says where, and nothing more is delivered.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/ReplyRecord.h"

namespace engine {

class MainThreadQueue {
public:
    enum class ReplyMode { Live, Record, Replay };
    using ReplyHandler = std::function<void(const ReplyRecord&)>;

    // Thread-safe. The closure runs on the main thread at the next Drain().
    void Post(std::function<void()> work);

    // Main thread only. Runs every closure posted before the call, in posting order.
    // Closures posted while draining run at the next Drain(). Returns how many ran.
    int Drain();
    // The frame loop's drain: Drain(), then in Replay mode the frame's recorded replies.
    int DrainFrame(const std::vector<ReplyRecord>& recorded);

    // Thread-safe. Closures waiting to run.
    [[nodiscard]] size_t Pending() const;

    // ---- replies ----
    // Set before the first request.
    void SetReplyMode(ReplyMode mode) { replyMode = mode; }
    [[nodiscard]] ReplyMode GetReplyMode() const { return replyMode; }
    // Thread-safe: the number of the next request (the main thread's calls give the
    // order a replay relies on).
    uint64_t NewTicket() { return ++tickets; }
    // Thread-safe (Live, Record). handler runs with reply at the next drain; in Record
    // mode `kept` (the reply less its secrets) is what the drain keeps.
    void PostReply(ReplyRecord reply, ReplyRecord kept, ReplyHandler handler);
    // Main thread (Replay): the request with this ticket waits for its recorded reply.
    void AwaitReply(uint64_t ticket, std::string call, ReplyHandler handler);
    // Main thread (Record): the replies delivered since the last call, in order.
    std::vector<ReplyRecord> TakeDelivered();
    [[nodiscard]] bool HasDelivered() const { return !delivered.empty(); }
    // Main thread (Replay): why the run cannot be reproduced; "" while it can.
    [[nodiscard]] const std::string& ReplayProblem() const { return replayProblem; }
    // Main thread (Replay): requests still waiting for a reply.
    [[nodiscard]] size_t AwaitedReplies() const { return awaiting.size(); }

private:
    struct Awaiting {
        std::string Call;
        ReplyHandler Handler;
    };

    mutable std::mutex mutex;
    std::vector<std::function<void()>> pending;
    std::vector<std::function<void()>> running;  // reused between drains
    std::atomic<ReplyMode> replyMode{ReplyMode::Live};
    std::atomic<uint64_t> tickets{0};
    std::vector<ReplyRecord> delivered;          // main thread (Record)
    std::map<uint64_t, Awaiting> awaiting;       // main thread (Replay)
    std::string replayProblem;
    uint64_t framesDrained = 0;
};

}  // namespace engine
