// A file the system would not open or read, with the error number it gave and the path. The
// bindings turn it into the matching OSError (FileNotFoundError, PermissionError,
// IsADirectoryError, ...) naming the path; a file that opens but holds no PDF is another error.
#pragma once

#include <string>
#include <system_error>

namespace corvane {

class FileOpenError : public std::system_error {
public:
    FileOpenError(int error_number, std::string path)
        : std::system_error(error_number, std::generic_category(), path), path_(std::move(path)) {}
    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};

}  // namespace corvane
