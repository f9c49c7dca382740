#pragma once
// Keeps the running timed routines and resumes them when their waits are over.
// Internal to the runtime.

#include <cstdint>
#include <vector>

#include "engine/core/Handle.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"

namespace engine {

class RoutineScheduler {
public:
    RoutineScheduler(const Time& time, const bool& inFrame) : time(time), inFrame(inFrame) { entries.reserve(64); }
    ~RoutineScheduler();

    // Runs the routine up to its first wait; keeps it unless it already finished.
    RoutineId Start(ObjectId owner, Routine routine);
    void Stop(RoutineId id);
    void StopAll(ObjectId owner);
    void StopEverything();
    // Resumes every routine whose wait is over (step 5 of the frame).
    void ResumeDue();
    [[nodiscard]] size_t Count() const;

    // Routine::await_suspend support: runs a nested routine to its first wait.
    // Returns true when the nested routine already finished.
    bool RunNested(Routine::Handle child);

private:
    struct Entry {
        ObjectId owner;
        uint64_t id = 0;
        Routine::Handle handle;   // null once finished or stopped
        bool stopRequested = false;  // stopped while it was running: destroyed when it suspends
    };
    // Resumes h if due; returns true when h has finished.
    bool Advance(Routine::Handle h);
    bool Due(const Routine::promise_type& p) const;
    void Arm(Routine::promise_type& p) const;
    static void Rethrow(Routine::Handle h);
    void Compact();
    void Kill(Entry& e);
    // Resumes the entry's routine as the running one; handles stops from inside it.
    // Returns true when the entry is gone afterwards.
    template <class F>
    bool RunEntry(size_t index, F&& resume);

    const Time& time;
    const bool& inFrame;  // between frames FrameCount already names the next frame
    std::vector<Entry> entries;
    uint64_t nextId = 1;
    uint64_t runningId = 0;   // entry whose routine is executing now
    bool needsCompact = false;
};

}  // namespace engine
