/*
 * Runs the model once per particle and scores each run against the survey data.
 * read_calibration_run prepares the shared input; run_particle lays one particle's values over it,
 * runs to the data's last month and turns the counted groups into a log-likelihood. run_particles
 * spreads a batch over threads that take indices from a shared counter and write each result to
 * its own slot, so the order of results does not depend on timing. Failures are collected and
 * reported after the threads have finished.
 */
#include "calibration/particle_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "ensemble/draw_pool.h"
#include "model/model.h"
#include "model/output_file.h"
#include "model/run.h"
#include "model/setup.h"
#include "numerics/random.h"
#include "system/fatal.h"
#include "system/workers.h"

namespace kes {

namespace {

// For messages, in the form "a=1, b=2".
std::string values_text(std::span<const Override> values) {
    std::string text;
    for (const Override& o : values) text += (text.empty() ? "" : ", ") + o.name + "=" + o.value;
    return text;
}

std::string first_error(const InputTexts& texts) {
    // Warnings are passed over; the plain text below stands in when no message is an error.
    for (const InputMessage& m : texts.messages)
        if (m.is_error) return m.text;
    return "an error";
}

}  // namespace

CalibrationRun read_calibration_run(const std::string& control_file,
                                    std::vector<Override> overrides,
                                    const NamedFileCopies& copies) {
    CalibrationRun run;
    run.control_file = control_file;
    run.overrides = std::move(overrides);
    const InputTexts base = read_input_texts(control_file, &run.input, copies);
    if (run.overrides.empty()) {
        run.texts = base;
    } else {
        // run_particle starts from run.texts when it has values to apply and from run.input when
        // it has none, so both have to describe the same input.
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
        // Copies only the input part of the model. The run is shared by all workers and stays
        // unchanged.
        static_cast<RunInput&>(m) = run.input;
    } else {
        const InputTexts texts = apply_overrides(run.texts, values, &m);
        if (texts.errors > 0)
            throw Fatal("the values " + values_text(values) +
                        " make an input that cannot be run: " + first_error(texts) + "\n");
    }
    write_no_files(m);
    // Seeded before setup_model, so that random draws made during setup also follow from the
    // particle's seed.
    seed_random(m.random, seed);
    m.seed = seed;
    setup_model(m);
    SurveyCounter counter(data, m.run.start_month);
    // The model holds only a pointer to the counter, which has to live until the run ends.
    m.examination_observer = &counter;
    MonthEndHook stop;
    // The hook counts months from the run's start: a start at month 120 and last data in month 300
    // stop it at 180. Nothing later could affect the likelihood.
    stop.month = data.last_month() - m.run.start_month;
    stop.stop = true;
    run_months_from(m, 0, stop);
    ParticleRun out;
    out.groups = counter.groups(m.run);
    out.log_likelihood = log_likelihood(data, out.groups);
    return out;
}

namespace {

using WallClock = std::chrono::steady_clock;

// The state the workers share, mostly references to the caller's objects, so it must not outlive
// run_particles. The results vector has its full size beforehand, and threads write to different
// elements, which needs no lock.
struct BatchWork {
    const CalibrationRun& run;
    const SurveyData& data;
    std::span<const std::vector<Override>> values;
    std::span<const std::int32_t> seeds;
    std::vector<ParticleRun>& results;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mutex;  // guards failures and cpu
    std::vector<std::pair<std::size_t, std::string>> failures;
    double cpu = 0.0;

    void work() {
        const double cpu_before = thread_cpu_seconds();
        for (;;) {
            // Hands each index to exactly one thread. With 3 particles and 2 threads, the indices
            // 3 and 4 end the two loops.
            const std::size_t k = next.fetch_add(1);
            if (k >= results.size()) break;
            try {
                results[k] = run_particle(run, data, values[k], seeds[k]);
            } catch (...) {
                // An exception leaving the thread would end the program, so it is kept as text
                // with its index and the worker goes on to the next particle.
                const std::string message = failure_message("");
                std::lock_guard lock(mutex);
                failures.emplace_back(k, message);
            }
            // Failed particles count too; otherwise the progress loop in run_particles would wait
            // forever.
            done.fetch_add(1);
        }
        std::lock_guard lock(mutex);
        cpu += thread_cpu_seconds() - cpu_before;
    }
};

}  // namespace

std::vector<ParticleRun> run_particles(const CalibrationRun& run, const SurveyData& data,
                                       std::span<const std::vector<Override>> values,
                                       std::span<const std::int32_t> seeds, std::size_t first,
                                       unsigned workers, std::FILE* progress,
                                       const std::string& label, ParticleTiming* timing) {
    // Seeds are matched to values by position, so there must be at least as many.
    const std::size_t n = values.size();
    std::vector<ParticleRun> results(n);
    BatchWork work{run, data, values, seeds, results, {}, {}, {}, {}, 0.0};
    const WallClock::time_point start = WallClock::now();
    const bool terminal = progress != nullptr && isatty(fileno(progress)) != 0;
    {
        // The threads are joined where this scope closes, so results, failures and cpu are
        // complete when read below it.
        std::vector<std::jthread> threads;
        try {
            // A request for 0 workers still starts one.
            for (unsigned w = 0; w < std::max(1u, workers); ++w)
                threads.emplace_back([&work] { work.work(); });
        } catch (const std::system_error&) {
        }
        // A thread the system does not give leaves the work to those it gave,
        // or, with none, to this one.
        if (threads.empty()) {
            work.work();
        } else if (terminal) {
            // This thread does no particles itself; it only redraws the progress line every
            // quarter of a second.
            while (work.done.load() < n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                const double elapsed =
                    std::chrono::duration<double>(WallClock::now() - start).count();
                std::fprintf(progress, "\r\033[K%s: %zu/%zu particles, %s", label.c_str(),
                             work.done.load(), n, clock_text(elapsed).c_str());
                std::fflush(progress);
            }
            std::fprintf(progress, "\r\033[K");
        }
    }
    if (timing != nullptr) {
        timing->seconds = std::chrono::duration<double>(WallClock::now() - start).count();
        timing->cpu_seconds = work.cpu;
    }
    if (!work.failures.empty()) {
        // Pairs compare by index first, so the lowest failing particle is named whichever thread
        // failed first. The number counts from the batch's start: first = 50 and index 3 give
        // particle 53.
        const auto& f = *std::min_element(work.failures.begin(), work.failures.end());
        throw Fatal("particle " + std::to_string(first + f.first) + " (seed " +
                    std::to_string(seeds[f.first]) + ") of the calibration: " + f.second);
    }
    return results;
}

}  // namespace kes
