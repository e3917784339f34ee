#include "model/run.h"

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

#include "common/fatal.h"
#include "common/file_names.h"
#include "common/staged_output.h"
#include "model/calendar.h"
#include "model/demography.h"
#include "model/host_update.h"
#include "model/input.h"
#include "model/output_file.h"
#include "model/setup.h"
#include "model/survey_output.h"
#include "model/transmission.h"
#include "model/treatment.h"

namespace kes {

RunNames run_names(const std::string& run_name) {
    const std::size_t dot = extension_dot(run_name);
    RunNames names;
    if (dot == std::string::npos) {
        names.base_name = run_name;
        names.control_file = run_name + ".kif";
    } else {
        names.base_name = run_name.substr(0, dot);
        names.control_file = run_name;
    }
    return names;
}

int read_seed_file() {
    std::FILE* f = std::fopen("kes_seed.dat", "r");
    if (f == nullptr) return 0;
    int seed = 0;
    if (std::fscanf(f, "%d", &seed) != 1) seed = 0;
    std::fclose(f);
    return seed;
}

void run_months(Model& m) {
    for (m.clock.month = 0, m.clock.now = 0; m.clock.month <= m.run.n_months;
         ++m.clock.month, m.clock.now += 4) {
        set_month_flags(m);
        update_hosts(m);
        compute_inoculation(m);
        add_births(m);
        if (m.flags.examine_now) close_examination(m);
        if (m.flags.treat_now) treatment_round(m);
    }
    end_run(m);
}

void end_run(Model& m) { finish_outputs(m); }

void run_simulation(Model& m, const RunRequest& request) {
    m.base_name = request.base_name;
    read_input(m, request.control_file);
    create_output(m.crude_file, m.base_name + ".kof", true);
    seed_random(m.random, request.seed);
    setup_model(m);
    run_months(m);
}

void run_simulation(Model& m, const std::string& run_name) {
    const RunNames names = run_names(run_name);
    run_simulation(m, RunRequest{names.control_file, names.base_name, read_seed_file()});
}

void remove_failed_outputs(Model& m) { discard_outputs(m); }

int start_run(int argc, char** argv) {
    install_interrupt_cleanup("kesmodel");
    const std::string run_name = argc > 1 ? argv[1] : "test";
    std::string message;
    {
        Model model;
        try {
            run_simulation(model, run_name);
            return 0;
        } catch (const Fatal& e) {
            message = e.what();
        } catch (const std::bad_alloc&) {
            message = "memory full\n";
        } catch (const std::length_error&) {  // a size beyond what memory can hold
            message = "memory full\n";
        } catch (const std::exception& e) {
            message = std::string("\nthe run failed: ") + e.what() + "\n";
        }
        remove_failed_outputs(model);
    }
    std::fputs(message.c_str(), stdout);
    std::fflush(stdout);
    return 1;
}

}  // namespace kes
