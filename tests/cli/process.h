#pragma once
// Runs a program as a child process for the process-level tests: in a given
// working directory, with given text on its standard input, capturing its
// standard output, standard error and exit status.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace kes::test {

struct ProcessResult {
    int exit_status = -1;  // the exit status, or -1 when the process did not exit normally
    std::string output;    // everything written to standard output
    std::string errors;    // everything written to standard error
};

inline ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& work_dir,
                                 const std::string& stdin_text = "") {
    ProcessResult result;
    // Standard input comes from a file, so that no pipe can fill while the
    // child is not reading it.
    char input_name[] = "/tmp/kes_stdin_XXXXXX";
    const int input = mkstemp(input_name);
    if (input < 0) return result;
    unlink(input_name);
    for (std::size_t done = 0; done < stdin_text.size();) {
        const ssize_t n = write(input, stdin_text.data() + done, stdin_text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    lseek(input, 0, SEEK_SET);
    // Standard error goes to a file as well, read once the child has ended.
    char errors_name[] = "/tmp/kes_stderr_XXXXXX";
    const int errors = mkstemp(errors_name);
    if (errors < 0) {
        close(input);
        return result;
    }
    unlink(errors_name);

    int out_pipe[2];
    if (pipe(out_pipe) != 0) {
        close(input);
        close(errors);
        return result;
    }
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(input, STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        close(input);
        close(errors);
        close(out_pipe[0]);
        close(out_pipe[1]);
        if (chdir(work_dir.c_str()) != 0) _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(input);
    close(out_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(errors);
        return result;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = read(out_pipe[0], buf, sizeof buf);
        if (n > 0) {
            result.output.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(out_pipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    lseek(errors, 0, SEEK_SET);
    for (;;) {
        const ssize_t n = read(errors, buf, sizeof buf);
        if (n > 0) {
            result.errors.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(errors);
    // A sanitizer's report would otherwise be lost in the captured text.
    if (result.errors.find("Sanitizer") != std::string::npos ||
        result.errors.find("runtime error") != std::string::npos)
        std::fputs(result.errors.c_str(), stderr);
    return result;
}

// A program started in the background, for tests that act on it while it
// runs: standard output and standard error go to files, standard input comes
// from `stdin_fd` (or /dev/null when it is -1). With a `file_size_limit` of 0
// or more, a write beyond that many bytes fails with EFBIG instead of
// raising SIGXFSZ.
struct BackgroundProcess {
    pid_t pid = -1;

    // Waits for the end; the exit status, or -1 when the process did not
    // exit normally.
    int wait() {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~BackgroundProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            wait();
        }
    }
};

inline void start_process(BackgroundProcess& process, const std::string& program,
                          const std::vector<std::string>& args,
                          const std::filesystem::path& work_dir,
                          const std::filesystem::path& stdout_file,
                          const std::filesystem::path& stderr_file, int stdin_fd = -1,
                          long file_size_limit = -1) {
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    process.pid = fork();
    if (process.pid != 0) return;
    const int in = stdin_fd >= 0 ? stdin_fd : open("/dev/null", O_RDONLY);
    const int out = open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (file_size_limit >= 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = static_cast<rlim_t>(file_size_limit);
        const struct rlimit r = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
    }
    if (chdir(work_dir.c_str()) != 0) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
}

}  // namespace kes::test
