// Every HarfBuzz shaping call of the process runs under this lock: layout of inserted text and
// width measurement share HarfBuzz fonts and FontSlot state.
#pragma once

#include <mutex>

namespace Corvane {

extern std::mutex shaping_mutex;

}  // namespace Corvane
