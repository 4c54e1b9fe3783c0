// A document file read whole at once, the one way every reader of a path takes it in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace CorExtract {

// Reads the regular file at `path` into `out` and returns true. False when it cannot be opened
// or read, or is not a regular file (a FIFO, a device, a folder): errno then says why (EISDIR
// for a folder, EINVAL for another kind of file). The open does not block on a FIFO. A file that
// changes during the read is taken as far as it could be read. Throws std::bad_alloc when the
// file does not fit in memory.
bool read_whole_regular_file(const std::string& path, std::vector<uint8_t>& out);

}  // namespace CorExtract
