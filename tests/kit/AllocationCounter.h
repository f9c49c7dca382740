#pragma once
// Counts heap allocations (every global operator new) while counting is on, for the
// tests that a steady frame allocates nothing. Linking this library replaces the
// program's operator new and delete, so it goes into a test program of its own, never
// one built with the sanitizers (which own those operators).
//
//   CountedAllocations counted;          // starts at 0, counting
//   for (...) runtime.RunFrame(frame);
//   EXPECT_EQ(counted.Stop(), 0);
//
// To find where they come from, run the test with SLINGCELL_ALLOC_BACKTRACE=1: each
// counted allocation prints its call stack on standard error.

namespace slingcell::test {

class CountedAllocations {
public:
    CountedAllocations();
    ~CountedAllocations();
    CountedAllocations(const CountedAllocations&) = delete;
    CountedAllocations& operator=(const CountedAllocations&) = delete;
    // Stops counting; the number of allocations since construction.
    long Stop();
};

}  // namespace slingcell::test
