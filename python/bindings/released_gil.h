// Module work without the GIL: the one way every binding releases it. The work is counted as a
// call in flight (python/call_gate.h), so that a fork never finds it holding a lock and the
// interpreter's exit waits for it; and the thread comes back to the interpreter only while there
// is one: a daemon thread whose work ends while the interpreter is exiting stays where it is
// until the process ends, instead of being unwound through frames that may not be unwound
// (which ended the process with "terminate called without an active exception").
#pragma once

#include <pybind11/pybind11.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "python/call_gate.h"

namespace corvane_gil {

// Takes the GIL back for `state`, or never returns when the interpreter is exiting.
void return_to_interpreter(PyThreadState* state);

// At module start: the exit function that stops and waits for the calls in flight, and the fork
// hooks that keep calls out of the module while a fork is under way.
void register_exit_and_fork_hooks();

}  // namespace corvane_gil

// Runs work() with the GIL released and returns what it returns; an exception it throws is
// thrown again once the GIL is held. Needs the GIL.
template <class Work>
auto without_gil(Work&& work) -> decltype(work()) {
    using Result = decltype(work());
    std::exception_ptr error;
    PyThreadState* state = PyEval_SaveThread();
    if constexpr (std::is_void_v<Result>) {
        try {
            CorExtract::CallInFlight call;
            work();
        } catch (...) {
            error = std::current_exception();
        }
        corvane_gil::return_to_interpreter(state);
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<Result> result;
        try {
            CorExtract::CallInFlight call;
            result.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        corvane_gil::return_to_interpreter(state);
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}
