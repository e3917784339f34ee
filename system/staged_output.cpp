#include "system/staged_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "system/fatal.h"

namespace kes {
namespace {

// The temporary files of the process. Creating, committing and discarding a
// file hold the lock for their file-system step, and the interrupt cleanup
// takes it for good: so a temporary file is either registered or gone, and a
// commit either happened or never will.
struct Registry {
    std::mutex mutex;
    std::vector<std::string> paths;  // an empty entry is a free slot
    int count = 0;
};

Registry& registry() {
    // Never destroyed: the cleanup thread may need it while the process exits.
    static Registry* const r = new Registry;
    return *r;
}

int enter(Registry& r, const std::string& path) {
    for (std::size_t i = 0; i < r.paths.size(); ++i) {
        if (r.paths[i].empty()) {
            r.paths[i] = path;
            ++r.count;
            return static_cast<int>(i);
        }
    }
    r.paths.push_back(path);
    ++r.count;
    return static_cast<int>(r.paths.size() - 1);
}

void leave(Registry& r, int slot) {
    r.paths[static_cast<std::size_t>(slot)].clear();
    --r.count;
}

int error_or(int fallback) { return errno != 0 ? errno : fallback; }

// "<folder>/<name>.<pid>-<n>.partial" beside `path`; a long name is cut so
// that the temporary one stays within the usual 255-byte limit.
std::string temporary_name(const std::string& path, unsigned n) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(0, start) + path.substr(start, 200);
    name +=
        '.' + std::to_string(static_cast<long>(::getpid())) + '-' + std::to_string(n) + ".partial";
    return name;
}

std::atomic<unsigned> temporary_counter{0};

const char* signal_name(int sig) {
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

[[noreturn]] void end_interrupted(int sig, const std::string& program) {
    Registry& r = registry();
    r.mutex.lock();  // held until the end: no file is created or committed any more
    for (const std::string& path : r.paths)
        if (!path.empty()) ::unlink(path.c_str());
    const std::string message = "\n" + program + ": interrupted by " + signal_name(sig) +
                                "; unfinished output files removed\n";
    // write(2) directly: another thread may hold the lock of a stdio stream.
    for (std::size_t done = 0; done < message.size();) {
        const ssize_t n = ::write(STDERR_FILENO, message.data() + done, message.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::_exit(1);
}

}  // namespace

int StagedOutput::create(const std::string& target, LinkRule links) {
    discard();
    target_ = target;
    final_path_ = target;
    direct_ = false;
    errno = 0;

    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (links == LinkRule::refuse) return ELOOP;
        // Written through the link; a link to nothing is replaced by the file.
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            final_path_ = real;
            std::free(real);
        }
    }
    bool exists = false;
    if (::stat(final_path_.c_str(), &st) == 0) {
        exists = true;
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe: nothing there to keep intact.
            file_ = std::fopen(final_path_.c_str(), "wb");
            if (file_ == nullptr) return error_or(EIO);
            direct_ = true;
            staged_ = true;
            temp_path_ = final_path_;
            return 0;
        }
        // Replacing a file one may not write to would bypass its protection.
        if (::access(final_path_.c_str(), W_OK) != 0) return error_or(EACCES);
    } else if (errno != ENOENT) {
        return error_or(EIO);
    }

    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    for (;;) {
        const std::string name = temporary_name(final_path_, ++temporary_counter);
        errno = 0;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return error_or(EIO);
        if (exists) (void)::fchmod(fd, st.st_mode & 07777);
        file_ = ::fdopen(fd, "wb");
        if (file_ == nullptr) {
            const int err = error_or(EIO);
            ::close(fd);
            ::unlink(name.c_str());
            return err;
        }
        temp_path_ = name;
        slot_ = enter(r, name);
        staged_ = true;
        return 0;
    }
}

int StagedOutput::write(const void* data, std::size_t size) {
    if (file_ == nullptr) return EBADF;
    errno = 0;
    if (size > 0 && std::fwrite(data, 1, size, file_) != size) return error_or(EIO);
    return 0;
}

int StagedOutput::write_at(long offset, const void* data, std::size_t size) {
    if (file_ == nullptr) return EBADF;
    errno = 0;
    if (std::fseek(file_, offset, SEEK_SET) != 0) return error_or(EIO);
    const bool written = size == 0 || std::fwrite(data, 1, size, file_) == size;
    const int err = written ? 0 : error_or(EIO);
    if (std::fseek(file_, 0, SEEK_END) != 0 && err == 0) return error_or(EIO);
    return err;
}

int StagedOutput::close() {
    if (file_ == nullptr) return 0;
    std::FILE* f = file_;
    file_ = nullptr;
    errno = 0;
    int err = 0;
    if (std::fflush(f) != 0 || std::ferror(f) != 0) err = error_or(EIO);
    // The data reach the disk before the name does.
    if (err == 0 && !direct_ && ::fsync(::fileno(f)) != 0) err = error_or(EIO);
    errno = 0;
    if (std::fclose(f) != 0 && err == 0) err = error_or(EIO);
    return err;
}

int StagedOutput::commit() {
    if (!staged_) return EBADF;
    if (const int err = close(); err != 0) {
        discard();
        return err;
    }
    if (direct_) {
        staged_ = false;
        temp_path_.clear();
        return 0;
    }
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    errno = 0;
    int err = 0;
    if (std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
        err = error_or(EIO);
        ::unlink(temp_path_.c_str());
    }
    leave(r, slot_);
    slot_ = -1;
    staged_ = false;
    temp_path_.clear();
    return err;
}

void StagedOutput::discard() noexcept {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (staged_ && !direct_) {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        ::unlink(temp_path_.c_str());
        leave(r, slot_);
    }
    slot_ = -1;
    staged_ = false;
    temp_path_.clear();
}

void install_interrupt_cleanup(const char* program) {
    static std::once_flag once;
    std::call_once(once, [program] {
        sigset_t set;
        sigemptyset(&set);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            // A signal ignored from the start (nohup, a background job) stays ignored.
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
            sigaddset(&set, sig);
        }
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread([set, name = std::string(program)] {
            for (;;) {
                int sig = 0;
                if (::sigwait(&set, &sig) == 0) end_interrupted(sig, name);
            }
        }).detach();
    });
}

void remove_stale_partials(const std::vector<std::string>& targets) {
    // The targets' names by their folders.
    std::vector<std::pair<std::string, std::vector<std::string>>> folders;
    for (const std::string& target : targets) {
        std::string path = target;
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (char* real = ::realpath(target.c_str(), nullptr)) {
                path = real;
                std::free(real);
            }
        }
        const std::size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        // As temporary_name cuts a long name.
        const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1, 200);
        if (name.empty()) continue;
        auto at = std::find_if(folders.begin(), folders.end(),
                               [&](const auto& f) { return f.first == folder; });
        if (at == folders.end()) at = folders.insert(folders.end(), {folder, {}});
        at->second.push_back(name);
    }
    const long self = static_cast<long>(::getpid());
    for (const auto& [folder, names] : folders) {
        DIR* d = ::opendir(folder.c_str());
        if (d == nullptr) continue;
        while (const dirent* e = ::readdir(d)) {
            const std::string entry = e->d_name;
            if (!entry.ends_with(".partial")) continue;
            for (const std::string& name : names) {
                if (entry.size() <= name.size() + 1 || entry.compare(0, name.size(), name) != 0 ||
                    entry[name.size()] != '.')
                    continue;
                // <pid>-<n>.partial after the name.
                const char* p = entry.c_str() + name.size() + 1;
                char* end = nullptr;
                errno = 0;
                const long pid = std::strtol(p, &end, 10);
                if (end == p || *end != '-' || errno != 0 || pid <= 0 || pid == self) continue;
                const char* q = end + 1;
                const long n = std::strtol(q, &end, 10);
                if (end == q || n < 0 || std::strcmp(end, ".partial") != 0) continue;
                if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
                ::unlinkat(::dirfd(d), entry.c_str(), 0);
                break;
            }
        }
        ::closedir(d);
    }
}

void write_whole_file(const std::string& path, const std::string& bytes) {
    StagedOutput out;
    int err = out.create(path, LinkRule::refuse);
    if (err == 0) err = out.write(bytes.data(), bytes.size());
    if (err == 0) err = out.commit();
    if (err == 0) return;
    out.discard();
    if (err == ELOOP)
        throw Fatal("cannot write " + path + ": it is a symbolic link, which is not followed\n");
    throw Fatal("cannot write " + path + ": " + std::strerror(err) + "\n");
}

int staged_output_count() {
    Registry& r = registry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    return r.count;
}

}  // namespace kes
