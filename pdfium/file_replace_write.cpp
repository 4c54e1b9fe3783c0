/*
 * Replaces a file's contents by way of a temporary sibling, so the target's name refers to either
 * the old bytes or the complete new ones. The path is resolved and checked first, then the sibling
 * is created, given the target's mode, filled, synced and closed, and renamed last. Once the
 * sibling exists, failures go through one helper that deletes it and throws.
 */
#include "pdfium/file_replace_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

namespace corvane {
namespace {

// For "/a/b.pdf" this gives "/a/.b.pdf.tmp-" plus process id, counter and random number. Staying
// in the target's directory matters because rename cannot cross filesystems.
std::string temp_name_beside(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937 rng{std::random_device{}()};
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // A short prefix of the name keeps the temporary name within the file-name length limit.
    const std::string base = (slash == std::string::npos ? path : path.substr(slash + 1)).substr(0, 100);
    return dir + "." + base + ".tmp-" + std::to_string(getpid()) + "-" +
           std::to_string(counter++) + "-" + std::to_string(rng() & 0xffffff);
}

// Callers save errno before close, which may overwrite it.
[[noreturn]] void write_failed(const std::string& temp, int err) {
    unlink(temp.c_str());
    throw std::runtime_error(std::string("Failed to write file: ") + std::strerror(err));
}

}  // namespace

void write_file_replacing(const std::string& requested, const std::vector<uint8_t>& bytes) {
    // Saving to a symbolic link updates the file it points to and keeps the link.
    std::string path = requested;
    struct stat link{};
    if (!path.empty() && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    struct stat target{};
    const bool target_exists = stat(path.c_str(), &target) == 0;
    // Renaming needs write permission on the directory, not the file, so without the access check
    // a read-only target would be replaced.
    if (path.empty() || (target_exists && !S_ISREG(target.st_mode)) ||
        (target_exists && access(path.c_str(), W_OK) != 0)) {
        throw std::runtime_error("Cannot open file for writing");
    }

    std::string temp;
    int fd = -1;
    // O_EXCL refuses an existing name; only that collision earns another try.
    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
        temp = temp_name_beside(path);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw std::runtime_error("Cannot open file for writing");

    // The mode given to open is cut by the umask, so the old bits are set explicitly.
    if (target_exists && fchmod(fd, target.st_mode & 07777) != 0) {
        const int err = errno;
        close(fd);
        write_failed(temp, err);
    }
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    // A write may be partial: if 4 of 10 bytes go out, the next pass sends the remaining 6.
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            const int err = n < 0 ? errno : EIO;
            close(fd);
            write_failed(temp, err);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // EINVAL means the descriptor does not support syncing, so it is tolerated.
    if (fsync(fd) != 0 && errno != EINVAL) {
        const int err = errno;
        close(fd);
        write_failed(temp, err);
    }
    if (close(fd) != 0) write_failed(temp, errno);
    if (rename(temp.c_str(), path.c_str()) != 0) write_failed(temp, errno);
}

}  // namespace corvane
