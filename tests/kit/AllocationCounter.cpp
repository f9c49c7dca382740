#include "tests/kit/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replacement operators pair malloc with free themselves; GCC cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> allocations{0};
std::atomic<bool> counting{false};
}  // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace slingcell::test {

CountedAllocations::CountedAllocations() {
    allocations = 0;
    counting = true;
}

CountedAllocations::~CountedAllocations() { counting = false; }

long CountedAllocations::Stop() {
    counting = false;
    return allocations.load();
}

}  // namespace slingcell::test
