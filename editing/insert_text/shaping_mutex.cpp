/*
 * Holds the single definition of the lock, shared by its users.
 */
#include "editing/insert_text/shaping_mutex.h"

namespace Corvane {

std::mutex shaping_mutex;

}  // namespace Corvane
