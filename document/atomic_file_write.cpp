/*
 * Replaces a file's contents in one step: the bytes go to a hidden temporary file in the target's
 * own folder, which then takes the target's name by rename. Checks that can refuse the target run
 * first, before anything is created. From then on one errno variable holds the first failure and
 * makes the later steps skip themselves, up to the shared cleanup. Both reporting helpers return
 * false, so callers can return their result directly.
 */
#include "document/atomic_file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace CorExtract {

namespace {

// Atomic, so threads writing at once draw different numbers; the process id in the name separates
// processes.
std::atomic<unsigned> g_temp_counter{0};

bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped; 2.5
        // GiB needs at least three calls.
        ssize_t w = ::write(fd, p, n > (size_t{1} << 30) ? (size_t{1} << 30) : n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            // A zero return sets no errno, and the caller would take a leftover 0 for success.
            errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool refuse(FileWriteError* why, std::string reason) {
    if (why) {
        why->refused = true;
        why->reason = std::move(reason);
    }
    return false;
}

bool fail(FileWriteError* why, int err) {
    if (why) {
        why->refused = false;
        why->reason = std::strerror(err);
    }
    return false;
}

}  // namespace

bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, FileWriteError* why) {
    if (path.empty()) return refuse(why, "the path is empty");
    std::string target = path;
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) {
            const int err = errno;
            return refuse(why, err == ELOOP ? "it is a loop of symbolic links"
                                            : "it is a symbolic link to nothing (" + std::string(std::strerror(err)) + ")");
        }
        target = real;
        std::free(real);
    }
    struct stat st {};
    const bool existed = ::stat(target.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) return refuse(why, "it is not a regular file");
    // Renaming over a file needs only the folder's permission; the file's own is what its owner set.
    if (existed && ::access(target.c_str(), W_OK) != 0) return refuse(why, "it is not writable (" + std::string(std::strerror(errno)) + ")");

    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) return refuse(why, "it names a folder");
    // A short prefix of the name keeps the temporary name within the file-name length limit.
    std::string stem = dir + (dir == "/" ? "." : "/.") + base.substr(0, 100) + ".tmp" + std::to_string(::getpid()) + "-";

    std::string temp;
    int fd = -1;
    // For /a/b.pdf and process 123 the first name is /a/.b.pdf.tmp123-0. O_EXCL never opens an
    // existing file, so a taken name just moves on to the next number.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = stem + std::to_string(g_temp_counter.fetch_add(1));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return refuse(why, "no file can be made beside it (" + std::string(std::strerror(errno)) + ")");

    int err = 0;
    // The mode given to open is cut by the umask, so the old bits are set explicitly.
    if (existed && ::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
    if (!err && !write_all(fd, bytes.data(), bytes.size())) err = errno;
    // A file system that cannot flush (EINVAL) has nothing to flush to.
    if (!err && ::fsync(fd) != 0 && errno != EINVAL) err = errno;
    // Runs even after an error, so the descriptor is not leaked.
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        return fail(why, err);
    }
    return true;
}

}  // namespace CorExtract
