// Routine plumbing: how awaits record what a routine waits for, and how a finished
// sub-routine hands control back to its caller.
#include "engine/core/Routine.h"

#include "engine/core/Log.h"
#include "engine/core/RoutineEntry.h"
#include "engine/core/Runtime.h"

namespace wm {

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
    promise_type& p = h.promise();
    if (p.parent) {
        if (p.entry) p.entry->leaf = p.parent;
        return p.parent;  // the caller's co_await completes; it destroys this frame
    }
    if (p.entry) p.entry->finished = true;
    return std::noop_coroutine();
}

void Routine::promise_type::unhandled_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        Log::Error(Str("A routine ended with an exception: ", e.what()));
    } catch (...) {
        Log::Error("A routine ended with an unknown exception");
    }
    // The routine is over; the final awaiter hands control back as for a normal end.
}

std::coroutine_handle<> Routine::await_suspend(Handle caller) {
    promise_type& child = handle.promise();
    child.parent = caller;
    child.entry = caller.promise().entry;
    if (child.entry) child.entry->leaf = handle;
    return handle;  // start the sub-routine right away
}

void WaitAwaiter::await_suspend(Routine::Handle h) {
    RoutineEntry* e = h.promise().entry;
    if (!e) return;
    Runtime& rt = *e->runtime;
    e->leaf = h;
    e->wait = kind;
    e->suspendedFrame = rt.time().frameCount;
    e->suspendedFixedStep = rt.time().fixedStepCount;
    if (kind == RoutineWait::Seconds) e->until = rt.time().time + seconds;
    if (kind == RoutineWait::Realtime) e->until = rt.time().unscaledTime + seconds;
}

}  // namespace wm
