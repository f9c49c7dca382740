/*
 * Collects request, wait and refusal figures and renders them as Prometheus text. Per-operation
 * figures live in a map behind a mutex, while the waits and the server-wide figures are atomics
 * that need no lock. Both histograms store each observation in one slot only, and Render adds the
 * slots up into the cumulative form the format asks for.
 */
#include "server/ServiceMetrics.h"

#include <algorithm>
#include <cstdio>

namespace slingcell::server {

// Gives the value of the limit label in slingcell_refused_total. The switch has no default, so
// compilers can warn when an enumerator lacks a case; a value outside the enum falls through to
// "other".
const char* RefusalLabel(Refusal kind) {
    switch (kind) {
    case Refusal::BodyTooLarge: return "body_size";
    case Refusal::HeadersTooLarge: return "header_size";
    case Refusal::UnsupportedEncoding: return "content_encoding";
    case Refusal::Connections: return "connections";
    case Refusal::ConnectionsPerAddress: return "connections_per_address";
    case Refusal::RequestTimeout: return "request_time";
    case Refusal::IdleTimeout: return "idle_time";
    case Refusal::ShuttingDown: return "shutting_down";
    case Refusal::Malformed: return "malformed";
    }
    return "other";
}

namespace {

// Index of the first bound that is not below seconds. A time equal to a bound belongs to that
// bound's bucket, as le means "less or equal". Above the last bound the result is BUCKETS.size(),
// so slot arrays need one element more than BUCKETS.
size_t BucketOf(double seconds) {
    size_t bucket = 0;
    while (bucket < ServiceMetrics::BUCKETS.size() && seconds > ServiceMetrics::BUCKETS[bucket]) ++bucket;
    return bucket;
}

}  // namespace

void ServiceMetrics::WorkerWait(std::chrono::microseconds wait) {
    // Relaxed order is enough because no other data is published through these counters.
    waitBuckets[BucketOf(static_cast<double>(wait.count()) / 1e6)].fetch_add(1, std::memory_order_relaxed);
    // A negative wait counts as zero; cast to unsigned, it would add a huge number to the sum.
    waitMicros.fetch_add(static_cast<uint64_t>(std::max<int64_t>(0, wait.count())), std::memory_order_relaxed);
}

void ServiceMetrics::Record(const std::string& operation, int httpStatus, bool failed,
                            std::chrono::microseconds latency) {
    const double seconds = static_cast<double>(latency.count()) / 1e6;
    // Worked out before the lock is taken, which keeps the time other threads wait for the mutex
    // short.
    const size_t bucket = BucketOf(seconds);
    std::lock_guard lock(mutex);
    // The first request of an operation creates its entry here.
    Operation& op = operations[operation];
    ++op.byStatus[httpStatus];
    if (failed) ++op.errors;
    ++op.buckets[bucket];
    op.sumSeconds += seconds;
    ++op.count;
}

std::string ServiceMetrics::Render() const {
    std::string out;
    char line[256];
    // Each sample goes through the one line buffer. snprintf stops at 255 characters, so operation
    // names must be short enough to leave room for the closing newline.
    auto add = [&](const char* format, auto... args) {
        std::snprintf(line, sizeof line, format, args...);
        out += line;
    };
    {
        // One lock spans all the per-operation series, so totals, errors and durations describe
        // the same set of requests.
        std::lock_guard lock(mutex);
        out += "# HELP slingcell_requests_total Requests answered, by operation and HTTP status.\n"
               "# TYPE slingcell_requests_total counter\n";
        for (const auto& [name, op] : operations)
            for (const auto& [status, n] : op.byStatus)
                add("slingcell_requests_total{operation=\"%s\",status=\"%d\"} %llu\n", name.c_str(), status,
                    static_cast<unsigned long long>(n));
        out += "# HELP slingcell_request_errors_total Requests answered with a PlayFab error.\n"
               "# TYPE slingcell_request_errors_total counter\n";
        for (const auto& [name, op] : operations)
            add("slingcell_request_errors_total{operation=\"%s\"} %llu\n", name.c_str(),
                static_cast<unsigned long long>(op.errors));
        out += "# HELP slingcell_request_duration_seconds Time from a request's arrival to its reply.\n"
               "# TYPE slingcell_request_duration_seconds histogram\n";
        for (const auto& [name, op] : operations) {
            // Slots holding 2, 3 and 1 are written as 2, 5 and 6.
            uint64_t cumulative = 0;
            for (size_t b = 0; b < BUCKETS.size(); ++b) {
                cumulative += op.buckets[b];
                add("slingcell_request_duration_seconds_bucket{operation=\"%s\",le=\"%g\"} %llu\n", name.c_str(),
                    BUCKETS[b], static_cast<unsigned long long>(cumulative));
            }
            // Record raises count together with exactly one slot, so count also covers requests
            // slower than the last bound.
            add("slingcell_request_duration_seconds_bucket{operation=\"%s\",le=\"+Inf\"} %llu\n", name.c_str(),
                static_cast<unsigned long long>(op.count));
            add("slingcell_request_duration_seconds_sum{operation=\"%s\"} %.6f\n", name.c_str(), op.sumSeconds);
            add("slingcell_request_duration_seconds_count{operation=\"%s\"} %llu\n", name.c_str(),
                static_cast<unsigned long long>(op.count));
        }
    }
    out += "# HELP slingcell_worker_wait_seconds Time a request that had arrived whole waited for a free worker.\n"
           "# TYPE slingcell_worker_wait_seconds histogram\n";
    {
        uint64_t cumulative = 0;
        for (size_t b = 0; b < BUCKETS.size(); ++b) {
            cumulative += waitBuckets[b].load(std::memory_order_relaxed);
            add("slingcell_worker_wait_seconds_bucket{le=\"%g\"} %llu\n", BUCKETS[b],
                static_cast<unsigned long long>(cumulative));
        }
        // Adds the slot for waits beyond the last bound. The count is this same running total, so
        // it equals the +Inf bucket even while workers keep recording; the sum is read separately
        // and may already include later waits.
        cumulative += waitBuckets[BUCKETS.size()].load(std::memory_order_relaxed);
        add("slingcell_worker_wait_seconds_bucket{le=\"+Inf\"} %llu\n", static_cast<unsigned long long>(cumulative));
        add("slingcell_worker_wait_seconds_sum %.6f\n", static_cast<double>(waitMicros.load()) / 1e6);
        add("slingcell_worker_wait_seconds_count %llu\n", static_cast<unsigned long long>(cumulative));
    }
    out += "# HELP slingcell_worker_threads Worker threads that run requests.\n"
           "# TYPE slingcell_worker_threads gauge\n";
    add("slingcell_worker_threads %d\n", workers.load());
    out += "# HELP slingcell_workers_busy Worker threads running a request now.\n"
           "# TYPE slingcell_workers_busy gauge\n";
    add("slingcell_workers_busy %d\n", busyWorkers.load());
    out += "# HELP slingcell_open_connections Client connections open now.\n"
           "# TYPE slingcell_open_connections gauge\n";
    add("slingcell_open_connections %lld\n", static_cast<long long>(open.load()));
    out += "# HELP slingcell_refused_total Connections closed or requests refused, by the limit that refused them.\n"
           "# TYPE slingcell_refused_total counter\n";
    // Kinds with no refusals are written as 0 too, so their series exist from the start. The cast
    // relies on Refusal values running from 0 to REFUSAL_KINDS - 1.
    for (int k = 0; k < REFUSAL_KINDS; ++k)
        add("slingcell_refused_total{limit=\"%s\"} %llu\n", RefusalLabel(static_cast<Refusal>(k)),
            static_cast<unsigned long long>(refused[k].load()));
    return out;
}

}  // namespace slingcell::server
