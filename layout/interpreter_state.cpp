/*
 * Defines the per-thread counters of form runs, both starting at zero.
 */
#include "layout/interpreter_state.h"

namespace CorExtract {

thread_local int nested_run_count = 0;
thread_local size_t nested_run_bytes = 0;

}  // namespace CorExtract
