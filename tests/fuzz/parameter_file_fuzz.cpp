// The parameter-file reader on any text, with the golden scenario's
// run-control and drug files: as a run reads it and as a check does.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kes::fuzz;
    const Scenario& g = golden_scenario();
    kes::Model model;
    read_as_run(model, g.control_rest, as_text(data, size), g.drugs);
    read_as_check();
    return 0;
}
