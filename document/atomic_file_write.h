// Writing a whole file so that its previous contents stay intact until the new ones are complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace CorExtract {

// Why write_file_atomically failed.
struct FileWriteError {
    // The target may not be written at all (refused before anything was written): it is not a
    // regular file, it is read-only for this process, it is a symbolic link that leads nowhere
    // (dangling or a loop), or no file can be made beside it. False when a write, the flush, the
    // close or the rename failed.
    bool refused = false;
    std::string reason;  // what was wrong, for a message
};

// Writes bytes to a temporary file in the target's directory and renames it over the target
// once every write, the flush to disk and the close have succeeded; on any failure the temporary
// file is removed and the target is left as it was. A document that maps the old file keeps
// reading it, since the rename leaves the old file's data alive while it is mapped. A symbolic
// link is followed to the file it names, which is replaced and the link kept; an existing
// file's permission bits are kept. A target the process could not open for writing is refused
// as open() would refuse it: a read-only file is not replaced merely because its folder is
// writable, and a dangling link or a loop of links is not replaced by a plain file. Returns
// false on failure, saying why in *why when given.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, FileWriteError* why = nullptr);

}  // namespace CorExtract
