#include "document/whole_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace CorExtract {

namespace {

struct FdCloser {
    int fd;
    ~FdCloser() {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
};

}  // namespace

bool read_whole_regular_file(const std::string& path, std::vector<uint8_t>& out) {
    out.clear();
    // O_NONBLOCK so that a FIFO cannot block the open; only regular files are documents.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    FdCloser closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_size < 0) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // Read rather than mapped: a mapped file that another process shrinks or rewrites kills the
    // reader with SIGBUS on its next page read, and no exception can catch that.
    out.resize(static_cast<size_t>(st.st_size));
    size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.clear();
            return false;
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    out.resize(filled);
    return true;
}

}  // namespace CorExtract
