#include "tests/kit/AllocationCounter.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The replacement operators pair malloc with free themselves; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> allocations{0};
std::atomic<bool> counting{false};
// SLINGCELL_ALLOC_BACKTRACE=1: each counted allocation also prints its call stack on
// standard error (addresses; `addr2line -Cfipe PROGRAM` names them), to find where a
// frame allocates. backtrace_symbols_fd writes without allocating.
bool printStacks = false;
thread_local bool inside = false;

void Counted() {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (!printStacks || inside) return;
    inside = true;
    void* frames[32];
    const int n = backtrace(frames, 32);
    static constexpr char header[] = "-- counted allocation:\n";
    (void)!write(STDERR_FILENO, header, sizeof header - 1);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
    inside = false;
}
}  // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) Counted();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) Counted();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace slingcell::test {

CountedAllocations::CountedAllocations() {
    if (const char* v = std::getenv("SLINGCELL_ALLOC_BACKTRACE"); v && *v == '1') {
        printStacks = true;
        void* warm[1];
        (void)backtrace(warm, 1);   // loads the unwinder now, not inside a counted call
    }
    allocations = 0;
    counting = true;
}

CountedAllocations::~CountedAllocations() { counting = false; }

long CountedAllocations::Stop() {
    counting = false;
    return allocations.load();
}

}  // namespace slingcell::test
