#include "app/AllocationCount.h"

#include <cstdlib>
#include <new>

namespace {
// Per thread, so the frame trace counts the main thread's own allocations and not the
// HTTP workers' or the sound card's. A plain integer: constant-initialised, so it is
// usable from the first allocation of a thread on.
thread_local uint64_t allocations = 0;
}  // namespace

#ifdef SLINGCELL_COUNT_ALLOCATIONS

// The replacement operators pair malloc with free themselves; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    ++allocations;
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
}  // namespace slingcell::app

#else

namespace slingcell::app {
bool AllocationsCounted() { return false; }
uint64_t ThreadAllocations() { return allocations; }
}  // namespace slingcell::app

#endif
