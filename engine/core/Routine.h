#pragma once
// Timed routines as C++20 coroutines.
//
//   engine::Routine Blink(SpriteRenderer& s) {
//       s.SetColor(red);
//       co_await engine::WaitSeconds(0.25f);   // scaled game time: frozen at time scale 0
//       s.SetColor(white);
//   }
//   object.StartRoutine(Blink(sprite));
//
// Calling a routine function only builds the routine; nothing runs until it is
// started on a scene object, when it runs at once up to its first wait. The runtime
// resumes it between frames (after the frame hooks) once its wait is over; a wait
// always lasts at least until the next frame. A routine is destroyed (its locals'
// destructors run, it never resumes) when its object is destroyed or deactivated, or
// when it is stopped. `co_await otherRoutine` runs a nested routine to its end.
// Main thread only.

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

namespace engine {

class RoutineScheduler;

enum class WaitKind : uint8_t { None, GameSeconds, RealSeconds, NextFrame, Child };

class Routine {
public:
    struct promise_type {
        WaitKind wait = WaitKind::None;
        double seconds = 0.0;      // requested wait, converted to a deadline when suspended
        double deadline = 0.0;     // in the clock the wait kind names
        int64_t suspendFrame = -1; // frame on which it suspended
        std::coroutine_handle<promise_type> child;  // nested routine being awaited
        RoutineScheduler* scheduler = nullptr;
        std::exception_ptr error;

        // A routine's frame comes from blocks kept per size on this thread: starting a
        // routine allocates nothing once one of about its size has ended before.
        static void* operator new(std::size_t size);
        static void operator delete(void* frame, std::size_t size) noexcept;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    Routine(Routine&& o) noexcept : handle(std::exchange(o.handle, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) { Reset(); handle = std::exchange(o.handle, {}); }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    // True when this holds a routine (an event with no subscriber returns an empty one).
    [[nodiscard]] bool Valid() const { return static_cast<bool>(handle); }
    explicit operator bool() const { return Valid(); }
    [[nodiscard]] bool Done() const { return !handle || handle.done(); }

    // Gives up ownership of the coroutine (the scheduler takes it).
    Handle Release() { return std::exchange(handle, {}); }

    // Awaiting a routine runs it as a nested routine to its end.
    bool await_ready() const noexcept { return !handle; }
    bool await_suspend(Handle parent);
    void await_resume() const {}

private:
    explicit Routine(Handle h) : handle(h) {}
    void Reset() {
        if (handle) { handle.destroy(); handle = {}; }
    }
    Handle handle;
};

namespace detail {
struct WaitAwaiter {
    WaitKind kind;
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait = kind;
        h.promise().seconds = seconds;
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Waits this many seconds of scaled game time (Time's GameTime).
inline detail::WaitAwaiter WaitSeconds(double seconds) { return {WaitKind::GameSeconds, seconds}; }
// Waits this many seconds of real (unscaled) time.
inline detail::WaitAwaiter WaitRealSeconds(double seconds) { return {WaitKind::RealSeconds, seconds}; }
// Waits until the next frame.
inline detail::WaitAwaiter NextFrame() { return {WaitKind::NextFrame, 0.0}; }

}  // namespace engine
