/*
 * Moves and releases a file mapping together with its descriptor, so that one object at a time
 * owns the pair.
 */
#include "document/mapped_file.h"

#include <sys/mman.h>
#include <unistd.h>

namespace CorExtract {

MappedFile::MappedFile(MappedFile&& other) noexcept : addr(other.addr), size(other.size), fd(other.fd) {
    // The source is emptied so that its destructor neither unmaps the memory nor closes the
    // descriptor now held here.
    other.addr = nullptr;
    other.size = 0;
    other.fd = -1;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        release();
        addr = other.addr;
        size = other.size;
        fd = other.fd;
        other.addr = nullptr;
        other.size = 0;
        other.fd = -1;
    }
    return *this;
}

MappedFile::~MappedFile() { release(); }

void MappedFile::release() noexcept {
    if (addr && size) munmap(addr, size);
    if (fd != -1) close(fd);
    addr = nullptr;
    size = 0;
    fd = -1;
}

}  // namespace CorExtract
