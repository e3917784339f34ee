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
#include <string_view>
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

// The longest part of a target's name that a temporary name keeps, so that
// "<name>.<host>-<pid>-<n>.partial" stays within the usual 255-byte limit
// of a name (a host's part is at most 64 bytes).
constexpr std::size_t kNameKept = 160;

// This host's name as a part of a file name: the characters of a host name
// (letters, digits, '.', '-', '_'), anything else as '_', at most 64 bytes.
const std::string& host_part() {
    static const std::string part = [] {
        char buf[256] = {};
        std::string host;
        if (::gethostname(buf, sizeof buf - 1) == 0) host = buf;
        if (host.empty()) host = "localhost";
        if (host.size() > 64) host.resize(64);
        for (char& c : host) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
            if (!plain) c = '_';
        }
        return host;
    }();
    return part;
}

// "<folder>/<name>.<host>-<pid>-<n>.partial" beside `path`.
std::string temporary_name(const std::string& path, unsigned n) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = path.substr(0, start) + path.substr(start, kNameKept);
    name += '.' + host_part() + '-' + std::to_string(static_cast<long>(::getpid())) + '-' +
            std::to_string(n) + ".partial";
    return name;
}

bool all_digits(std::string_view t) {
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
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

bool read_partial_name(const std::string& entry, const std::string& name, PartialName& out) {
    const std::string_view suffix = ".partial";
    if (entry.size() <= name.size() + 1 + suffix.size() ||
        entry.compare(0, name.size(), name) != 0 || entry[name.size()] != '.' ||
        !entry.ends_with(suffix))
        return false;
    // <host>-<pid>-<n>, or <pid>-<n> as earlier versions named them; read
    // from the right, since a host's name may hold '-'.
    std::string_view middle(entry);
    middle = middle.substr(name.size() + 1, middle.size() - name.size() - 1 - suffix.size());
    const std::size_t last = middle.rfind('-');
    if (last == std::string_view::npos || !all_digits(middle.substr(last + 1))) return false;
    const std::string_view before = middle.substr(0, last);
    const std::size_t dash = before.rfind('-');
    const std::string_view pid = dash == std::string_view::npos ? before : before.substr(dash + 1);
    if (!all_digits(pid) || pid.size() > 18) return false;
    out.host = dash == std::string_view::npos ? std::string() : std::string(before.substr(0, dash));
    if (dash != std::string_view::npos && out.host.empty()) return false;
    out.pid = std::stol(std::string(pid));
    return true;
}

const std::string& this_host_part() { return host_part(); }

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
        const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1, kNameKept);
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
                PartialName partial;
                if (!read_partial_name(entry, name, partial)) continue;
                // Only a writer of this host is known to be gone when its pid
                // runs nothing here; a file without a host is of unknown origin.
                if (partial.host != host_part() || partial.pid <= 0 || partial.pid == self) break;
                if (::kill(static_cast<pid_t>(partial.pid), 0) == 0 || errno != ESRCH) break;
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
