// The run-control reader on any text after the two file names, with the
// golden scenario's parameter and drug files: as a run reads it and as a
// check does.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kes::fuzz;
    const Scenario& g = golden_scenario();
    kes::Model model;
    read_as_run(model, as_text(data, size), g.parameters, g.drugs);
    read_as_check();
    return 0;
}
