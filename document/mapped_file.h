// Owner of a read-only private file mapping and its descriptor.
#pragma once

#include <cstddef>

namespace CorExtract {

struct MappedFile {
    void* addr = nullptr;
    size_t size = 0;
    int fd = -1;

    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile();

private:
    void release() noexcept;
};

}  // namespace CorExtract
