#include "engine/core/RoutineScheduler.h"

#include <algorithm>

namespace engine {

bool Routine::await_suspend(Handle parent) {
    RoutineScheduler* scheduler = parent.promise().scheduler;
    handle.promise().scheduler = scheduler;
    parent.promise().wait = WaitKind::Child;
    parent.promise().child = handle;
    if (scheduler->RunNested(handle)) {
        parent.promise().wait = WaitKind::None;
        parent.promise().child = {};
        return false;  // the nested routine finished at once: carry on without waiting
    }
    return true;
}

RoutineScheduler::~RoutineScheduler() { StopEverything(); }

void RoutineScheduler::Arm(Routine::promise_type& p) const {
    p.suspendFrame = inFrame ? time.FrameCount : time.FrameCount - 1;
    switch (p.wait) {
        case WaitKind::GameSeconds: p.deadline = time.GameTime + p.seconds; break;
        case WaitKind::RealSeconds: p.deadline = time.RealTime + p.seconds; break;
        default: p.deadline = 0.0; break;
    }
}

bool RoutineScheduler::Due(const Routine::promise_type& p) const {
    // A wait always lasts past the frame it began in. The small tolerance absorbs the
    // rounding of summed frame times (60 frames of 1/60 s are one second).
    if (time.FrameCount <= p.suspendFrame) return false;
    constexpr double TOLERANCE = 1e-6;
    switch (p.wait) {
        case WaitKind::GameSeconds: return time.GameTime + TOLERANCE >= p.deadline;
        case WaitKind::RealSeconds: return time.RealTime + TOLERANCE >= p.deadline;
        case WaitKind::NextFrame: return true;
        default: return true;
    }
}

void RoutineScheduler::Rethrow(Routine::Handle h) {
    if (h.promise().error) std::rethrow_exception(h.promise().error);
}

bool RoutineScheduler::RunNested(Routine::Handle child) {
    child.promise().wait = WaitKind::None;
    child.resume();
    Rethrow(child);
    if (child.done()) return true;
    if (child.promise().wait != WaitKind::Child) Arm(child.promise());
    return false;
}

bool RoutineScheduler::Advance(Routine::Handle h) {
    auto& p = h.promise();
    if (p.wait == WaitKind::Child) {
        if (!Advance(p.child)) return false;
        // The nested routine ended: the parent carries on now.
        p.child = {};
    } else if (!Due(p)) {
        return false;
    }
    p.wait = WaitKind::None;
    h.resume();
    Rethrow(h);
    if (h.done()) return true;
    if (p.wait != WaitKind::Child) Arm(p);
    return false;
}

void RoutineScheduler::Kill(Entry& e) {
    if (!e.handle) return;
    if (e.id == runningId) {
        // A routine cannot be destroyed while it executes (it stopped itself, e.g. by
        // deactivating its own object): destroy it as soon as it suspends.
        e.stopRequested = true;
        return;
    }
    // Destroying the frame runs the routine's local destructors.
    e.handle.destroy();
    e.handle = {};
    needsCompact = true;
}

template <class F>
bool RoutineScheduler::RunEntry(size_t index, F&& resume) {
    uint64_t id = entries[index].id;
    Routine::Handle h = entries[index].handle;
    uint64_t outer = runningId;
    runningId = id;
    bool finished = false;
    std::exception_ptr error;
    try {
        finished = resume(h);
    } catch (...) {
        error = std::current_exception();
    }
    runningId = outer;
    // The vector may have grown while the routine ran: find the entry again.
    auto it = std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id == id; });
    if (it == entries.end()) return true;
    if (finished || error || it->stopRequested) {
        it->handle.destroy();
        it->handle = {};
        needsCompact = true;
    }
    if (error) std::rethrow_exception(error);
    return !it->handle;
}

RoutineId RoutineScheduler::Start(ObjectId owner, Routine routine) {
    Routine::Handle h = routine.Release();
    if (!h) return {};
    h.promise().scheduler = this;
    h.promise().wait = WaitKind::None;
    uint64_t id = nextId++;
    // Registered before it runs, so that stopping its owner from inside it works.
    entries.push_back(Entry{owner, id, h});
    RunEntry(entries.size() - 1, [this](Routine::Handle r) {
        r.resume();
        Rethrow(r);
        if (r.done()) return true;
        if (r.promise().wait != WaitKind::Child) Arm(r.promise());
        return false;
    });
    return {id};
}

void RoutineScheduler::Stop(RoutineId id) {
    for (Entry& e : entries)
        if (e.id == id.value) Kill(e);
}

void RoutineScheduler::StopAll(ObjectId owner) {
    for (Entry& e : entries)
        if (e.owner == owner) Kill(e);
}

void RoutineScheduler::StopEverything() {
    for (Entry& e : entries)
        if (e.handle) e.handle.destroy();
    entries.clear();
}

void RoutineScheduler::ResumeDue() {
    // Entries added while resuming are appended; they were just armed this frame and
    // are not due, so an index loop over the growing vector is safe.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].handle) continue;
        RunEntry(i, [this](Routine::Handle r) { return Advance(r); });
    }
    if (needsCompact) Compact();
}

void RoutineScheduler::Compact() {
    std::erase_if(entries, [](const Entry& e) { return !e.handle; });
    needsCompact = false;
}

size_t RoutineScheduler::Count() const {
    return static_cast<size_t>(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.handle && !e.stopRequested; }));
}

}  // namespace engine
