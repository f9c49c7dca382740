#pragma once
// How many times this thread has called the global operator new, for the frame trace.
// The program replaces operator new with a counting one, except in the sanitizer build,
// whose runtime owns that operator: there Counted() is false and the count stays 0.

#include <cstdint>

namespace slingcell::app {

[[nodiscard]] bool AllocationsCounted();
// Allocations made by the calling thread since it started.
[[nodiscard]] uint64_t ThreadAllocations();
// While on, each allocation the calling thread makes prints its call stack on standard
// error under a line naming `frame` (addresses; `addr2line -Cfipe PROGRAM` names them).
// Without counting (the sanitizer build) nothing is printed.
void PrintAllocationStacks(bool on, int64_t frame);

}  // namespace slingcell::app
