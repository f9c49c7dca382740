#include "engine/core/RoutineScheduler.h"

#include <algorithm>

namespace engine {

namespace {

// Routine frames, pooled per size class of FRAME_GRAIN bytes up to POOLED_CLASSES of
// them; larger frames go to the heap as they are. The pool is plain data, so it stays
// usable while the thread ends; its closer frees the kept blocks then, after which a
// frame that ends goes back to the heap. The sanitizer build keeps every frame on the
// heap, so a use after its end is still caught.
constexpr size_t FRAME_GRAIN = 64;
constexpr size_t POOLED_CLASSES = 32;

struct FreeFrame {
    FreeFrame* Next;
};
struct FramePool {
    FreeFrame* Heads[POOLED_CLASSES];
    bool Closed;
};
thread_local FramePool framePool{};

struct FramePoolCloser {
    ~FramePoolCloser() {
        for (FreeFrame*& head : framePool.Heads)
            while (head) {
                FreeFrame* next = head->Next;
                ::operator delete(head);
                head = next;
            }
        framePool.Closed = true;
    }
};
thread_local FramePoolCloser framePoolCloser;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool POOLED = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool POOLED = false;
#else
constexpr bool POOLED = true;
#endif
#else
constexpr bool POOLED = true;
#endif

size_t ClassOf(size_t size) { return size == 0 ? 0 : (size - 1) / FRAME_GRAIN; }

// The pool starts with a few frames of each small size, so the first routine of a kind
// (a chest opening, the cell's invincibility ending) takes one without allocating.
constexpr size_t PREFILLED_CLASSES = 8;   // frames up to 512 bytes
constexpr int PREFILLED_FRAMES = 16;   // the cell's invincibility ending starts one a step for a while

void Prefill() {
    static thread_local bool done = false;
    if (done) return;
    done = true;
    for (size_t c = 0; c < PREFILLED_CLASSES; ++c)
        for (int i = 0; i < PREFILLED_FRAMES; ++i) {
            auto* frame = static_cast<FreeFrame*>(::operator new((c + 1) * FRAME_GRAIN));
            frame->Next = framePool.Heads[c];
            framePool.Heads[c] = frame;
        }
}

}  // namespace

void* Routine::promise_type::operator new(std::size_t size) {
    const size_t c = ClassOf(size);
    if (!POOLED || c >= POOLED_CLASSES || framePool.Closed) return ::operator new(size);
    (void)&framePoolCloser;   // the closer exists on every thread that pools a frame
    Prefill();
    if (FreeFrame* frame = framePool.Heads[c]) {
        framePool.Heads[c] = frame->Next;
        return frame;
    }
    return ::operator new((c + 1) * FRAME_GRAIN);
}

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
    const size_t c = ClassOf(size);
    if (!POOLED || c >= POOLED_CLASSES || framePool.Closed) {
        ::operator delete(frame);
        return;
    }
    auto* kept = static_cast<FreeFrame*>(frame);
    kept->Next = framePool.Heads[c];
    framePool.Heads[c] = kept;
}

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
