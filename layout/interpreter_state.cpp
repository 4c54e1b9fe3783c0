#include "layout/interpreter_state.h"

namespace CorExtract {

thread_local int nested_run_count = 0;

}  // namespace CorExtract
