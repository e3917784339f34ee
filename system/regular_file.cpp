#include "system/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kes {
namespace {

std::string kind_problem(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory, not a file";
    if (!S_ISREG(mode)) return "is not a regular file";
    return "";
}

}  // namespace

std::FILE* open_regular_file(const std::string& path, std::string& why) {
    why.clear();
    errno = 0;
    // O_NONBLOCK: a named pipe opens at once instead of waiting for a writer;
    // it is refused below like any file that is not a regular one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOENT || errno == ENOTDIR || path.empty()
                  ? "does not exist"
                  : std::string("cannot be read: ") + std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    why = kind_problem(info.st_mode);
    if (!why.empty()) {
        ::close(fd);
        return nullptr;
    }
    // Reads of a regular file never wait; the flag is cleared all the same.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "r");
    if (f == nullptr) {
        why = std::string("cannot be read: ") + std::strerror(errno);
        ::close(fd);
    }
    return f;
}

std::string not_regular_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "";
    return kind_problem(info.st_mode);
}

}  // namespace kes
