/*
 * Work gathers in one vector under the mutex and is swapped into a second, which the main thread
 * runs with the lock released. In Live and Record mode PostReply wraps a reply in a closure that
 * takes this same path; in Replay DrainFrame matches recorded replies by ticket to handlers stored
 * by AwaitReply. The mutex covers only pending, so delivered, awaiting and replayProblem must stay
 * on the main thread.
 */
#include "engine/core/MainThreadQueue.h"

namespace engine {

void MainThreadQueue::Post(std::function<void()> work) {
    std::lock_guard lock(mutex);
    pending.push_back(std::move(work));
}

int MainThreadQueue::Drain() {
    {
        std::lock_guard lock(mutex);
        if (pending.empty()) return 0;
        // Running from a separate vector lets a closure call Post without deadlocking on the mutex
        // or disturbing the loop.
        running.swap(pending);
    }
    int count = 0;
    for (auto& work : running) {
        // An empty function is skipped but still counted.
        if (work) work();
        ++count;
    }
    running.clear();
    return count;
}

int MainThreadQueue::DrainFrame(const std::vector<ReplyRecord>& recorded) {
    ++framesDrained;
    int count = Drain();
    if (replyMode != ReplyMode::Replay || !replayProblem.empty()) return count;
    for (const ReplyRecord& reply : recorded) {
        auto it = awaiting.find(reply.Ticket);
        const std::string where = "frame " + std::to_string(framesDrained) + ": the recording delivers the reply to request " +
                                  std::to_string(reply.Ticket) + " (" + reply.Call + ")";
        if (it == awaiting.end()) {
            // With tickets at 5, a reply to 7 reads "has not made", while one to an already
            // answered 3 reads "is not waiting for".
            replayProblem = where + ", which this run " +
                            (reply.Ticket > tickets.load() ? std::string("has not made") : std::string("is not waiting for"));
            return count;
        }
        if (it->second.Call != reply.Call) {
            replayProblem = where + ", but this run's request " + std::to_string(reply.Ticket) + " is " + it->second.Call;
            return count;
        }
        // The entry goes before the handler runs, so a second recorded reply with this ticket
        // stops the replay.
        ReplyHandler handler = std::move(it->second.Handler);
        awaiting.erase(it);
        if (handler) handler(reply);
        ++count;
    }
    return count;
}

size_t MainThreadQueue::Pending() const {
    std::lock_guard lock(mutex);
    return pending.size();
}

void MainThreadQueue::PostReply(ReplyRecord reply, ReplyRecord kept, ReplyHandler handler) {
    Post([this, reply = std::move(reply), kept = std::move(kept), handler = std::move(handler)] {
        if (replyMode == ReplyMode::Record) delivered.push_back(kept);
        if (handler) handler(reply);
    });
}

void MainThreadQueue::AwaitReply(uint64_t ticket, std::string call, ReplyHandler handler) {
    awaiting[ticket] = Awaiting{std::move(call), std::move(handler)};
}

std::vector<ReplyRecord> MainThreadQueue::TakeDelivered() {
    std::vector<ReplyRecord> out;
    out.swap(delivered);
    return out;
}

}  // namespace engine
