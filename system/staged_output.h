#pragma once
// Output files that appear only when complete. A StagedOutput is written
// under a temporary name beside its target ("<target>.<host>-<pid>-<n>.partial")
// and
// renamed into place when its writer commits it: an earlier complete file of
// that name stays untouched until then, and a run or report that fails or is
// interrupted never leaves a file under the target's name.
//
// Every temporary file of the process is held in one registry, safe for any
// number of writers on threads at once. A writer that fails discards its own
// temporaries; a program that called install_interrupt_cleanup removes all of
// them when SIGINT, SIGTERM or SIGHUP ends it.
//
// A target that exists and is not a regular file (/dev/null, a device, a
// pipe) is written directly: there is nothing to keep intact there. A target
// that is a symbolic link is written through it: the temporary file goes
// beside the file the link points to, and the link stays; an output inside a
// folder the program owns (an ensemble's) refuses links instead.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace kes {

// What create does with a target that is a symbolic link.
enum class LinkRule {
    follow,  // written through the link
    refuse,  // refused with ELOOP; the temporary file, created anew, never is a link
};

class StagedOutput {
public:
    StagedOutput() = default;
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;
    ~StagedOutput() { discard(); }

    // Opens a new temporary file for `target`. 0, or the errno value that
    // says why the file cannot be created: the target is a directory or an
    // existing file without write permission, or the folder refuses a new
    // file. The temporary file takes the target's permissions when the
    // target exists, else those that the umask leaves of 0666.
    [[nodiscard]] int create(const std::string& target, LinkRule links = LinkRule::follow);

    // Writes all `size` bytes at the current end; 0 or the errno value.
    [[nodiscard]] int write(const void* data, std::size_t size);
    // Overwrites bytes already written, from `offset` on; the next write
    // goes to the end again. 0 or the errno value.
    [[nodiscard]] int write_at(long offset, const void* data, std::size_t size);

    // Flushes, syncs and closes the file; it stays under its temporary name
    // until commit. Does nothing when it is not open. 0 or the errno value.
    [[nodiscard]] int close();

    // Closes the file when still open and gives it the target's name. 0 or
    // the errno value; after a failure the temporary file is removed.
    [[nodiscard]] int commit();

    // Closes the file when open and removes the temporary file. Safe to call
    // at any time, also twice.
    void discard() noexcept;

    bool is_open() const { return file_ != nullptr; }
    // Created and neither committed nor discarded.
    bool is_staged() const { return staged_; }
    std::FILE* file() const { return file_; }
    // The target as the caller named it, for messages.
    const std::string& target() const { return target_; }
    // The temporary name while the file is staged (the target itself when it
    // is written directly); empty otherwise.
    const std::string& temporary_path() const { return temp_path_; }

private:
    std::string target_;
    std::string final_path_;  // the target, through a symbolic link if it is one
    std::string temp_path_;
    std::FILE* file_ = nullptr;
    int slot_ = -1;        // entry in the registry of temporary files
    bool direct_ = false;  // written under the target's name itself
    bool staged_ = false;
};

// Writes `bytes` to `path` whole or not at all (a StagedOutput committed),
// never through a symbolic link. Throws Fatal naming the file.
void write_whole_file(const std::string& path, const std::string& bytes);

// Makes SIGINT, SIGTERM and SIGHUP (those not ignored when the program
// starts) remove every temporary file of the process, print
// "<program>: interrupted (SIG...); unfinished output files removed" on
// standard error and end the process with exit status 1. Call it first thing
// in main, before any other thread starts: the signals are blocked in the
// calling thread, every thread started later inherits that, and one thread
// of its own waits for them. Later calls do nothing.
void install_interrupt_cleanup(const char* program);

// Removes the temporary files that writers of `targets` left when they
// were killed (SIGKILL, a crash, a node that went down): those named
// "<target>.<host>-<pid>-<n>.partial" beside a target (beside the file it
// links to) whose host is this one and whose pid is not this process's and
// runs no process here. A file system shared by several hosts (a cluster's)
// holds the files of writers of other hosts too, whose pids mean nothing
// here: they are left alone, as are the files of earlier versions, named
// without their host. Only the temporary files of the targets' own names are
// looked at; nothing else in their folders.
void remove_stale_partials(const std::vector<std::string>& targets);

// What the name of a temporary file of `name` says: the host it was made
// on (empty in a name of earlier versions, "<name>.<pid>-<n>.partial") and
// the pid of its writer. False when `entry` is no such name.
struct PartialName {
    std::string host;
    long pid = 0;
};
bool read_partial_name(const std::string& entry, const std::string& name, PartialName& out);

// This host's name as temporary names carry it.
const std::string& this_host_part();

// The number of temporary files registered now (for tests).
int staged_output_count();

}  // namespace kes
