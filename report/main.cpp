/*
 * Passes the words after the program name to run_report and returns its status; a Fatal ends the
 * program with its message on stdout and status 1.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/staged_output.h"
#include "report/report_driver.h"

int main(int argc, char** argv) {
    kes::install_interrupt_cleanup("kesreport");
    try {
        const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        return kes::run_report(args, stdin, stdout);
    } catch (const kes::Fatal& failure) {
        std::fputs(failure.what(), stdout);
        std::fflush(stdout);
        return 1;
    }
}
