// Writing a whole file so that a failure never leaves a half-written target behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// Writes `bytes` to a new temporary file beside `path`, flushes it to disk and renames it over
// `path`. Throws std::runtime_error "Cannot open file for writing" when the target cannot be
// written at all, and "Failed to write file: <reason>" when writing, closing or renaming fails;
// the target is unchanged in both cases. An existing target keeps its permission bits, and a
// symbolic link is followed so the file it points to is replaced.
void write_file_replacing(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace corvane
