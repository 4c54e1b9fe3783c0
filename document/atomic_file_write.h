// Writing a whole file so that its previous contents stay intact until the new ones are complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace CorExtract {

// Writes bytes to a temporary file in the target's directory and renames it over the target
// once every write, the flush to disk and the close have succeeded; on any failure the temporary
// file is removed and the target is left as it was. A document that maps the old file keeps
// reading it, since the rename leaves the old file's data alive while it is mapped. A symbolic
// link is followed, an existing file's permission bits are kept, and a target that exists but is
// not a regular file is refused. Returns false on failure.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace CorExtract
