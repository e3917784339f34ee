#include "calibration/particle_run.h"

#include <memory>

#include "model/model.h"
#include "model/output_file.h"
#include "model/run.h"
#include "model/setup.h"
#include "numerics/random.h"
#include "system/fatal.h"

namespace kes {

namespace {

std::string values_text(std::span<const Override> values) {
    std::string text;
    for (const Override& o : values) text += (text.empty() ? "" : ", ") + o.name + "=" + o.value;
    return text;
}

std::string first_error(const InputTexts& texts) {
    for (const InputMessage& m : texts.messages)
        if (m.is_error) return m.text;
    return "an error";
}

}  // namespace

CalibrationRun read_calibration_run(const std::string& control_file,
                                    std::vector<Override> overrides) {
    CalibrationRun run;
    run.control_file = control_file;
    run.overrides = std::move(overrides);
    const InputTexts base = read_input_texts(control_file, &run.input);
    if (run.overrides.empty()) {
        run.texts = base;
    } else {
        run.texts = apply_overrides(base, run.overrides, &run.input);
    }
    // Read once more as a run reads them: the warnings on standard error, and
    // the first error, if any, in the readers' words.
    RunInput scratch;
    InputCheck check;
    read_input(scratch, run.texts, check);
    return run;
}

ParticleRun run_particle(const CalibrationRun& run, const SurveyData& data,
                         std::span<const Override> values, std::int32_t seed) {
    // Inside: a model that memory cannot hold fails the particle, not the worker.
    auto model = std::make_unique<Model>();
    Model& m = *model;
    if (values.empty()) {
        static_cast<RunInput&>(m) = run.input;
    } else {
        const InputTexts texts = apply_overrides(run.texts, values, &m);
        if (texts.errors > 0)
            throw Fatal("the values " + values_text(values) +
                        " make an input that cannot be run: " + first_error(texts) + "\n");
    }
    write_no_files(m);
    seed_random(m.random, seed);
    m.seed = seed;
    setup_model(m);
    SurveyCounter counter(data, m.run.start_month);
    m.examination_observer = &counter;
    MonthEndHook stop;
    stop.month = data.last_month() - m.run.start_month;
    stop.stop = true;
    run_months_from(m, 0, stop);
    ParticleRun out;
    out.groups = counter.groups(m.run);
    out.log_likelihood = log_likelihood(data, out.groups);
    return out;
}

}  // namespace kes
