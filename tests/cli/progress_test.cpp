// Progress on standard error: redrawn in place when standard error is a
// terminal (a pseudo-terminal here), absent in a pipe or a file unless
// --progress asks for it, then plain lines; --quiet shows none anywhere.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/process.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::run_process;
using test::ScratchDir;

// Both ways of starting the program change to the scratch directory before execv, so a relative
// path here would be looked up from that directory and not from where the tests were started.
const std::string kModel = std::string(KES_BIN_DIR) + "/kesmodel";
const fs::path kExample = fs::path(KES_SOURCE_DIR) / "examples/mda";

// Runs the program with standard error on a pseudo-terminal (standard output
// to a file); what the terminal received, and the exit status.
struct TerminalResult {
    // Still -1 when openpty fails, and set to -1 when a signal ended the child, so a comparison
    // with 0 catches both.
    int exit_status = -1;
    std::string terminal;
};

// The child writes to the slave end while the parent reads the master end until no more can come,
// and only then collects the exit status. Standard input is left as the test has it.
TerminalResult run_on_terminal(const std::vector<std::string>& args, const fs::path& work_dir) {
    TerminalResult result;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
    std::vector<std::string> argv_text{kModel};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // The pointers lead into the strings of argv_text, which must not change or go out of scope
    // before execv; the null pointer ends the list.
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (work_dir / "stdout.txt").string();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(master);
        // Opened before the chdir, so that a relative work_dir still names the same place.
        const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        if (chdir(work_dir.c_str()) != 0) _exit(127);
        execv(kModel.c_str(), argv.data());
        _exit(127);
    }
    // The parent has to give up its own slave end: while one is open anywhere, the read below
    // would wait for more instead of failing with EIO once the child is gone.
    close(slave);
    char buf[4096];
    for (;;) {
        // The terminal is drained before waitpid, because a child that fills its buffer blocks in
        // write and would never end.
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0)
            result.terminal.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO: the child has closed the terminal
    }
    close(master);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void copy_example(const ScratchDir& dir) {
    for (const char* f : {"mda.kif", "mda_parameters.txt", "mda_drugs.txt"})
        fs::copy_file(kExample / f, dir / f);
}

// The search moves on by one character after a match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(Progress, ASingleRunRedrawsItsLineOnATerminalOnly) {
    ScratchDir dir;
    copy_example(dir);
    const std::vector<std::string> run = {"--seed", "7", "--out", "t", "mda"};
    const TerminalResult shown = run_on_terminal(run, dir.path());
    ASSERT_EQ(shown.exit_status, 0) << shown.terminal;
    // Each redraw goes back to the start of the line and clears it; the last
    // line stays, ended (the terminal turns \n into \r\n).
    EXPECT_TRUE(std::regex_search(
        shown.terminal,
        std::regex("\r\033\\[Kt: 1900/01 to 2036/01 simulated in [0-9]+:[0-9]{2}\r\n$")))
        << shown.terminal;
    // The redraw mark is four characters (\r, escape, [ and K), so the line's text starts at at +
    // 4 and runs to the next \r, which belongs to the next redraw or to the closing \r\n. With
    // marks at 0 and 50 that is substr(4, 46), characters 4 to 49.
    for (std::size_t at = shown.terminal.find("\r\033[Kt: "); at != std::string::npos;
         at = shown.terminal.find("\r\033[Kt: ", at + 1)) {
        const std::string line =
            shown.terminal.substr(at + 4, shown.terminal.find('\r', at + 1) - at - 4);
        EXPECT_TRUE(std::regex_match(
            line, std::regex("t: ([0-9]{4}/[0-9]{2} of 1900/01 to 2036/01 \\([0-9]+ %\\), "
                             "[0-9]+:[0-9]{2} elapsed(, about [0-9]+:[0-9]{2} left)?|"
                             "1900/01 to 2036/01 simulated in [0-9]+:[0-9]{2})")))
            << line;
    }
    // Read now, because the later runs in this directory also use --out t and write over the file.
    const std::string kof = test::read_file(dir / "t.kof");

    // In a file: nothing, and the same run.
    const test::ProcessResult quiet = run_process(kModel, run, dir.path());
    EXPECT_EQ(quiet.exit_status, 0);
    EXPECT_EQ(quiet.errors, "");
    EXPECT_TRUE(test::read_file(dir / "t.kof") == kof);
    // --progress in a file: plain lines, nothing redrawn.
    std::vector<std::string> asked = run;
    // Options go in front, so that the run's name stays the last argument.
    asked.insert(asked.begin(), "--progress");
    const test::ProcessResult lines = run_process(kModel, asked, dir.path());
    EXPECT_EQ(lines.exit_status, 0);
    // regex_match has to cover the whole text, so a single \r or escape anywhere fails it. The
    // progress lines may be missing altogether, as a fast run may end before one is due; the
    // closing line may not.
    EXPECT_TRUE(std::regex_match(lines.errors,
                                 std::regex("(t: [^\r\033\n]*\n)*t: 1900/01 to 2036/01 simulated "
                                            "in [0-9]+:[0-9]{2}\n")))
        << lines.errors;
    // --quiet on a terminal: nothing.
    std::vector<std::string> hushed = run;
    hushed.insert(hushed.begin(), "--quiet");
    const TerminalResult none = run_on_terminal(hushed, dir.path());
    EXPECT_EQ(none.exit_status, 0);
    EXPECT_EQ(none.terminal, "");
}

TEST(Progress, AnEnsembleShowsItsDrawsOnATerminalOnly) {
    ScratchDir dir;
    for (const char* f : {"golden.kif", "golden_parameters.txt", "golden_drugs.txt"})
        fs::copy_file(fs::path(KES_SOURCE_DIR) / "tests/golden/scenario" / f, dir / f);
    // The clock runs from before the fork until the child is collected, so the measured time is no
    // shorter than the time the program had for drawing.
    const auto start = std::chrono::steady_clock::now();
    const TerminalResult shown = run_on_terminal(
        {"--draws", "120", "--jobs", "2", "--tables", "summary", "--out", "e", "golden"},
        dir.path());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(shown.exit_status, 0) << shown.terminal;
    EXPECT_TRUE(std::regex_search(
        shown.terminal,
        std::regex("\r\033\\[K120/120 draws done \\([0-9.e+]+ a second\\), [0-9]+:[0-9]{2} "
                   "elapsed\r\ntables written: .*/e/summary.csv\r\n$")))
        << shown.terminal;
    // At most five redraws a second, and the last.
    EXPECT_LE(static_cast<double>(count(shown.terminal, "\r\033[K")), 5 * seconds + 2)
        << seconds << " s";

    const test::ProcessResult piped = run_process(
        kModel, {"--draws", "120", "--tables", "summary", "--out", "f", "golden"}, dir.path());
    EXPECT_EQ(piped.exit_status, 0);
    // The whole captured text must be this one line: the message about the tables is no progress
    // and stays in a file, while the draw counter does not.
    EXPECT_TRUE(std::regex_match(piped.errors, std::regex("tables written: .*/f/summary.csv\n")))
        << piped.errors;
    // One ensemble ran with --jobs 2 on a terminal, the other with neither, so the table may
    // depend on neither.
    EXPECT_TRUE(test::read_file(dir / "e" / "summary.csv") ==
                test::read_file(dir / "f" / "summary.csv"));
}

TEST(Progress, QuietAndProgressTogetherAreRefused) {
    ScratchDir dir;
    // The mda files are not copied here, so the refusal has to come from the options alone. Its
    // message is expected on standard output, not on standard error.
    const test::ProcessResult r = run_process(kModel, {"--quiet", "--progress", "mda"}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find("--quiet and --progress ask for opposite things"), std::string::npos)
        << r.output;
}

}  // namespace
}  // namespace kes
