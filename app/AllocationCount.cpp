#include "app/AllocationCount.h"

#include <execinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
// Per thread, so the frame trace counts the main thread's own allocations and not the
// HTTP workers' or the sound card's. A plain integer: constant-initialised, so it is
// usable from the first allocation of a thread on.
thread_local uint64_t allocations = 0;
thread_local bool printStacks = false;
thread_local bool inside = false;
thread_local int64_t stackFrame = 0;

[[maybe_unused]] void PrintStack() {
    if (!printStacks || inside) return;
    inside = true;
    // Written without allocating: a fixed buffer and backtrace_symbols_fd.
    char header[64];
    const int length = std::snprintf(header, sizeof header, "-- allocation in frame %lld:\n",
                                     static_cast<long long>(stackFrame));
    if (length > 0) (void)!write(STDERR_FILENO, header, static_cast<size_t>(length));
    void* frames[32];
    backtrace_symbols_fd(frames, backtrace(frames, 32), STDERR_FILENO);
    inside = false;
}
}  // namespace

#ifdef SLINGCELL_COUNT_ALLOCATIONS

// The replacement operators pair malloc with free themselves; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    ++allocations;
    PrintStack();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    ++allocations;
    PrintStack();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace slingcell::app {
bool AllocationsCounted() { return true; }
uint64_t ThreadAllocations() { return allocations; }
void PrintAllocationStacks(bool on, int64_t frame) {
    if (on && !printStacks) {
        void* warm[1];
        (void)backtrace(warm, 1);   // loads the unwinder now, not inside a counted call
    }
    printStacks = on;
    stackFrame = frame;
}
}  // namespace slingcell::app

#else

namespace slingcell::app {
bool AllocationsCounted() { return false; }
uint64_t ThreadAllocations() { return allocations; }
void PrintAllocationStacks(bool, int64_t) {}
}  // namespace slingcell::app

#endif
