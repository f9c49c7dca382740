#pragma once
// Counters of the server's traffic, rendered in the Prometheus text format at
// GET /metrics: requests, errors and latency per operation, open connections, and
// connections or requests refused by each limit. Thread-safe; cheap to record.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace slingcell::server {

// Why a connection or a request was turned away.
enum class Refusal {
    BodyTooLarge,          // body (after inflating) over MaxBodyBytes: 413
    HeadersTooLarge,       // request headers over MaxHeaderBytes: 431
    UnsupportedEncoding,   // a Content-Encoding other than gzip or deflate: 415
    Connections,           // MaxConnections open already: closed unanswered
    ConnectionsPerAddress, // MaxConnectionsPerAddress from that address: closed unanswered
    RequestTimeout,        // the request did not arrive whole in time: closed
    IdleTimeout,           // no request started in time: closed
    ShuttingDown,          // the server is stopping: 503
    Malformed,             // not HTTP the server speaks (broken framing, an unknown version): 400 or 505
};
inline constexpr int REFUSAL_KINDS = 9;
const char* RefusalLabel(Refusal kind);  // "body_size", "connections_per_address", ...

class ServiceMetrics {
public:
    // One answered request: operation is a known operation name or "other".
    void Record(const std::string& operation, int httpStatus, bool failed, std::chrono::microseconds latency);
    void Refused(Refusal kind) { refused[static_cast<int>(kind)].fetch_add(1, std::memory_order_relaxed); }
    // A request that had arrived whole waited this long for a free worker thread.
    void WorkerWait(std::chrono::microseconds wait);
    // Worker threads in all, and running a request now.
    void SetWorkers(int count) { workers.store(count, std::memory_order_relaxed); }
    void WorkerBusy(bool busy) { busyWorkers.fetch_add(busy ? 1 : -1, std::memory_order_relaxed); }
    void ConnectionOpened() { open.fetch_add(1, std::memory_order_relaxed); }
    void ConnectionClosed() { open.fetch_sub(1, std::memory_order_relaxed); }

    [[nodiscard]] uint64_t RefusedCount(Refusal kind) const { return refused[static_cast<int>(kind)].load(); }
    [[nodiscard]] int64_t OpenConnections() const { return open.load(); }

    // The whole text exposition (version 0.0.4).
    [[nodiscard]] std::string Render() const;

    // Latency bucket bounds in seconds (the last bucket is +Inf).
    static constexpr std::array<double, 12> BUCKETS = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                       0.05,   0.1,   0.25,   0.5,   1.0,  2.5};

private:
    struct Operation {
        std::map<int, uint64_t> byStatus;
        uint64_t errors = 0;
        std::array<uint64_t, BUCKETS.size() + 1> buckets{};
        double sumSeconds = 0;
        uint64_t count = 0;
    };
    mutable std::mutex mutex;
    std::map<std::string, Operation> operations;
    std::array<std::atomic<uint64_t>, REFUSAL_KINDS> refused{};
    std::atomic<int64_t> open{0};
    std::array<std::atomic<uint64_t>, BUCKETS.size() + 1> waitBuckets{};
    std::atomic<uint64_t> waitMicros{0};
    std::atomic<int> workers{0};
    std::atomic<int> busyWorkers{0};
};

}  // namespace slingcell::server
