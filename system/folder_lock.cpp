/*
 * Takes, keeps and drops a lock on a file inside a folder, and tells a refused process who is in
 * the way. FolderLock::take drops what it held before, opens the lock file through the folder's
 * descriptor and tries the lock without waiting. On success the descriptor stays in fd_, and
 * closing it gives up the lock. A process that gets the lock alone writes lines of a key and a
 * value, which holder_of reads back in a refused process.
 */
#include "system/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "system/fatal.h"

namespace kes {
namespace {

// The command line of this process, its program by its base name, as one
// line of printable text.
std::string this_command() {
    std::string text;
    // Linux ends each argument here with a zero byte, where the loop below splits the text.
    const int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 2000;)
            text.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
    }
    std::string line;
    std::size_t at = 0;
    for (bool first = true; at < text.size(); first = false) {
        std::size_t end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        std::string arg = text.substr(at, end - at);
        if (first) arg = std::filesystem::path(arg).filename().string();
        // Control characters become '?', so a newline inside an argument cannot start a false line
        // in the lock file, which holder_of reads line by line.
        for (char& c : arg)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        line += (line.empty() ? "" : " ") + arg;
        at = end + 1;
    }
    return line.empty() ? "a process" : line;
}

std::string this_host() {
    // Zeroed and filled to one byte less than its size, so the name stays terminated even when it
    // is cut short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "this host";
    return name;
}

std::string now_utc() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    char buf[64];
    if (::gmtime_r(&now, &t) == nullptr ||
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &t) == 0)
        return "an unknown time";
    return buf;
}

// The holder as the lock file describes it.
std::string holder_of(int fd) {
    // This reads without holding the lock, possibly while the holder is writing. Missing keys
    // therefore just leave their part out of the answer, and only a missing pid makes it general.
    std::string text;
    char buf[1024];
    for (off_t at = 0; text.size() < 8192;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
    std::string pid, host, started, command;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const std::size_t space = line.find(' ');
        if (space != std::string::npos) {
            // Only the first space separates, so "command kesmodel --draws 20" keeps the spaces of
            // its value.
            const std::string key = line.substr(0, space);
            const std::string value = line.substr(space + 1);
            if (key == "pid") pid = value;
            if (key == "host") host = value;
            if (key == "started") started = value;
            if (key == "command") command = value;
        }
        at = end + 1;
    }
    // The holder may not have written its lines yet.
    if (pid.empty()) return "another kesmodel or kesreport";
    return (command.empty() ? std::string("a process") : command) + " (pid " + pid +
           (host.empty() ? "" : " on " + host) + (started.empty() ? "" : ", since " + started) +
           ")";
}

void write_holder(int fd) {
    // Called only with the lock held alone, so two holders do not write at once. The old text is
    // cut off first, since a shorter new one would leave its tail behind.
    const std::string text = "pid " + std::to_string(static_cast<long>(::getpid())) + "\nhost " +
                             this_host() + "\nstarted " + now_utc() + "\ncommand " +
                             this_command() + "\n";
    // What it says is for messages only: a failure to write it changes no lock.
    if (::ftruncate(fd, 0) == 0) {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n =
                ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
}

}  // namespace

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        unguarded_ = std::move(other.unguarded_);
        // Without this the destructor of the moved-from object would close the descriptor and drop
        // the lock.
        other.fd_ = -1;
    }
    return *this;
}

// The lock file and its text stay in the folder, so finding them there does not mean that the
// folder is locked.
void FolderLock::release() noexcept {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with the file's last descriptor
    fd_ = -1;
}

std::string FolderLock::take(const std::filesystem::path& folder, FolderUse use) {
    release();
    unguarded_.clear();
    const std::string path = (folder / kFileName).string();
    errno = 0;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int fd = -1;
    if (dir >= 0) {
        // O_NOFOLLOW makes a symbolic link fail with ELOOP, which is tested below. O_CLOEXEC keeps
        // a program started from here from inheriting the descriptor, and the lock with it.
        fd = ::openat(dir, kFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        // A folder one may only read is locked for reading through a file
        // that is there already.
        if (fd < 0 && (errno == EACCES || errno == EROFS) && use == FolderUse::shared)
            fd = ::openat(dir, kFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // Closing the folder may change errno, which the branches below still need.
        const int err = errno;
        ::close(dir);
        errno = err;
    }
    if (fd < 0) {
        if (errno == ELOOP)
            throw Fatal("the lock file " + path +
                        " is a symbolic link, which is not followed; remove it\n");
        // The empty result is the same as for a lock obtained; held() and unguarded() tell the two
        // apart.
        unguarded_ = "cannot create the lock file " + path + ": " + std::strerror(errno);
        return "";
    }
    const int kind = use == FolderUse::alone ? LOCK_EX : LOCK_SH;
    if (::flock(fd, kind | LOCK_NB) != 0) {
        const int err = errno;
        // An interrupted call is treated as a refusal, like a conflicting lock; other errors leave
        // the folder unguarded.
        if (err != EWOULDBLOCK && err != EINTR) {
            unguarded_ = "cannot lock " + path + ": " + std::strerror(err);
            ::close(fd);
            return "";
        }
        // Held alone by one, or shared by others: a shared lock is to be had
        // only in the second case.
        std::string who;
        if (use == FolderUse::alone && ::flock(fd, LOCK_SH | LOCK_NB) == 0)
            who = "the draws of its task list, which run in it now";
        else
            who = holder_of(fd);
        ::close(fd);
        return who;
    }
    // Sharers write nothing: they would overwrite one another, and their descriptor may be open
    // for reading only.
    if (use == FolderUse::alone) write_holder(fd);
    // Set only once the lock is held, so held() is false after each earlier return or throw.
    fd_ = fd;
    return "";
}

}  // namespace kes
