#include "python/bindings/released_gil.h"

#include <unistd.h>

#include <atomic>

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace corvane_gil {

namespace {

// The thread that runs the interpreter's exit: the one that calls the exit functions of the
// atexit module, which run before the interpreter starts finalizing.
std::atomic<unsigned long> g_exiting_thread{0};

void interpreter_exits() {
    // Work still in flight on daemon threads finishes (the all-pages calls stop taking pages)
    // before the process's exit handlers free what it uses.
    CorExtract::stop_calls_and_wait();
}

}  // namespace

void return_to_interpreter(PyThreadState* state) {
    // Once the interpreter is finalizing, taking the GIL back ends any thread but the one that
    // finalizes by unwinding it; a thread that simply waits is ended with the process, and
    // touches nothing meanwhile. (A finalizer run by the exiting thread may still call in.)
    if (Py_IsFinalizing() && PyThread_get_thread_ident() != g_exiting_thread.load()) {
        for (;;) pause();
    }
    PyEval_RestoreThread(state);
}

void register_exit_and_fork_hooks() {
    py::module_::import("atexit").attr("register")(
        py::cpp_function([] { g_exiting_thread.store(PyThread_get_thread_ident()); }));
    if (Py_AtExit(interpreter_exits) != 0) throw std::runtime_error("cannot register the module's exit function");
    py::module_::import("os").attr("register_at_fork")(
        py::arg("before") = py::cpp_function([] {
            py::gil_scoped_release release;  // calls in flight never need it, but the wait may be long
            CorExtract::hold_calls_for_fork();
        }),
        py::arg("after_in_parent") = py::cpp_function([] { CorExtract::release_calls_after_fork(); }),
        py::arg("after_in_child") = py::cpp_function([] { CorExtract::reset_calls_in_child(); }));
}

}  // namespace corvane_gil
