// The crude-file readers on any bytes: the whole-file check, the report's
// table writer (on files the check would refuse too, as it must stay sound
// there) and the long table.
#include <cstdio>

#include "format/kof_check.h"
#include "format/kof_format.h"
#include "fuzz/fuzz_support.h"
#include "report/report_driver.h"
#include "tables/run_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kes;
    static std::FILE* const nowhere = std::fopen("/dev/null", "w");
    fuzz::write_text(fuzz::scratch() + "crude.kof", fuzz::as_text(data, size));
    std::FILE* f = std::fopen((fuzz::scratch() + "crude.kof").c_str(), "rb");
    if (f == nullptr) std::abort();
    (void)check_crude_file(f);
    for (const int choice : {0, 1}) {
        std::rewind(f);
        (void)write_tables(f, nowhere, choice);
    }
    std::fclose(f);
    try {
        write_run_table(fuzz::scratch() + "crude.kof", "/dev/null", "crude");
    } catch (const Fatal&) {
    }
    return 0;
}
