#pragma once
// A queue of work handed to the main thread. Worker threads (HTTP, the embedded
// server) post closures; the frame loop drains the queue once per frame, so every
// closure runs on the main thread between input and physics, never on a worker.

#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class MainThreadQueue {
public:
    // Thread-safe. The closure runs on the main thread at the next Drain().
    void Post(std::function<void()> work);

    // Main thread only. Runs every closure posted before the call, in posting order.
    // Closures posted while draining run at the next Drain(). Returns how many ran.
    int Drain();

    // Thread-safe. Closures waiting to run.
    [[nodiscard]] size_t Pending() const;

private:
    mutable std::mutex mutex;
    std::vector<std::function<void()>> pending;
    std::vector<std::function<void()>> running;  // reused between drains
};

}  // namespace engine
