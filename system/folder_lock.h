#pragma once
// An advisory lock on a folder that a process works in: a lock file inside
// the folder, locked with flock(2), which the system releases when the
// process ends, however it ends (a crash or SIGKILL included), so that no
// stale lock is ever left to clear by hand. Held alone by whoever changes
// the folder as a whole (prepares, replaces or writes its tables), shared by
// the processes that each add their own files to it (the draws of a task
// list, several at a time). The one that holds it alone writes who it is
// into the file, so that a process refused can name it.
//
// flock(2) works across the hosts of an NFS mount on Linux (the client
// maps it onto the server's byte-range locks). A file system without locks
// leaves the folder unguarded, which the caller is told.
#include <filesystem>
#include <string>

namespace kes {

enum class FolderUse {
    alone,   // nobody else works in the folder meanwhile
    shared,  // others that share it may, one that holds it alone may not
};

class FolderLock {
public:
    // The lock file's name inside the folder.
    static constexpr const char* kFileName = ".kestoran.lock";

    FolderLock() = default;
    FolderLock(FolderLock&& other) noexcept
        : fd_(other.fd_), unguarded_(std::move(other.unguarded_)) {
        other.fd_ = -1;
    }
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() { release(); }

    // Takes the lock of `folder`, which exists, without waiting. Returns ""
    // when it is held now (or the folder cannot be locked: see unguarded),
    // else who holds it in a way that excludes `use`, in words: "kesmodel
    // --draws 20 mda (pid 4711 on node7, since 2025-03-01 09:12:44 UTC)", or
    // "the draws of its task list, which run in it now". Throws Fatal when
    // the lock file is a symbolic link, which is never followed.
    std::string take(const std::filesystem::path& folder, FolderUse use);

    // Empty, or why the folder could not be locked (the lock file cannot be
    // created, or its file system has no locks): the work goes on unguarded.
    const std::string& unguarded() const { return unguarded_; }

    bool held() const { return fd_ >= 0; }
    void release() noexcept;

private:
    int fd_ = -1;
    std::string unguarded_;
};

}  // namespace kes
