// Timed resumable routines: C++20 coroutines owned by a behaviour and stepped by the
// runtime once per frame (or per physics step). A routine is written as a member
// function returning Routine and started with Behaviour::StartRoutine; its first step
// runs inside that call.
//
//     Routine Countdown() {
//         for (int i = 5; i > 0; --i) { label->text = Str(i); co_await Wait(1.0f); }
//     }
//
// Wait uses scaled game time, so a paused game (time scale 0) freezes it, while
// NextFrame keeps going. A routine may co_await another Routine to run it to its end.
#pragma once
#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>

namespace wm {

class Runtime;
struct RoutineEntry;

enum class RoutineWait {
    None,       // running, or not yet waiting
    Seconds,    // until scaled game time reaches a deadline
    Realtime,   // until unscaled time reaches a deadline
    Frame,      // until the next frame's routine phase
    FixedStep,  // until the end of the next physics step
};

class Routine {
  public:
    struct promise_type {
        RoutineEntry* entry = nullptr;
        std::coroutine_handle<promise_type> parent;
        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle(h) {}
    Routine(Routine&& o) noexcept : handle(std::exchange(o.handle, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (handle) handle.destroy();
            handle = std::exchange(o.handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    ~Routine() {
        if (handle) handle.destroy();
    }
    Handle Release() { return std::exchange(handle, {}); }

    // Awaiting a Routine runs it as a sub-routine; the caller resumes when it ends.
    bool await_ready() const noexcept { return !handle || handle.done(); }
    std::coroutine_handle<> await_suspend(Handle caller);
    void await_resume() const noexcept {}

  private:
    Handle handle;
};

struct WaitAwaiter {
    RoutineWait kind;
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};

// Waits this many seconds of scaled game time.
inline WaitAwaiter Wait(double seconds) {
    return {RoutineWait::Seconds, seconds};
}
// Waits this many seconds of wall-clock-independent unscaled time (keeps going in pause).
inline WaitAwaiter WaitRealtime(double seconds) {
    return {RoutineWait::Realtime, seconds};
}
inline WaitAwaiter NextFrame() {
    return {RoutineWait::Frame, 0};
}
inline WaitAwaiter NextFixedStep() {
    return {RoutineWait::FixedStep, 0};
}

// Identifies a started routine so it can be stopped.
struct RoutineHandle {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

}  // namespace wm
