/*
 * Writes the draws of an ensemble as shell command lines, one task a line, into tasks.txt in its
 * folder. write_task_list refuses names that would break a line, then picks one of three forms:
 * batches of tasks, one line per draw across all scenarios when there is a branch point, or one
 * line per scenario and draw. The line builders share shell_quote and take seeds and paths from
 * the plan alone, so equal plans and program paths give equal lines.
 */
#include "ensemble/task_list.h"

#include <algorithm>
#include <cmath>

#include "model/model_options.h"
#include "system/fatal.h"
#include "tables/table_file.h"

namespace kes {

namespace fs = std::filesystem;

// Nothing can be escaped within single quotes, so the quoting is closed, an escaped quote added
// and the quoting opened again: it's becomes 'it'\''s'. An empty text becomes '', still one
// argument.
std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

namespace {

// " --future-seed MONTH SEED" of draw i, or "".
std::string future_option(const EnsemblePlan& plan, std::size_t i) {
    // The future seeds are indexed by draw only, so a draw has the same one in every scenario.
    if (plan.future_seeds.empty()) return "";
    return " --future-seed " + year_month_text(plan.future_month) + " " +
           std::to_string(plan.future_seeds[i]);
}

}  // namespace

std::string task_line(const EnsemblePlan& plan, std::size_t s, std::size_t i,
                      const std::string& program) {
    // The bare -- ends the options, so that a run name beginning with a dash is still taken as a
    // name.
    return shell_quote(program) + " --seed " + std::to_string(plan.seeds[i]) +
           future_option(plan, i) + " --out " + shell_quote(plan.draw_base(s, i)) + " --draw-of " +
           shell_quote(plan.dir.string()) + " -- " + shell_quote(plan.scenarios[s].run);
}

std::string branched_task_line(const EnsemblePlan& plan, std::size_t i,
                               const std::string& program) {
    // The state file lies beside the first scenario's outputs. The path is quoted once here and
    // used as it is by the save, resume and rm commands.
    const std::string state = shell_quote(plan.draw_base(0, i) + ".kst");
    const std::string p = shell_quote(program);
    const std::string of = " --draw-of " + shell_quote(plan.dir.string());
    const std::string future = future_option(plan, i);
    std::string line = p + " --seed " + std::to_string(plan.seeds[i]) + future + " --save-state " +
                       year_month_text(plan.branch_at) + " " + state + " --out " +
                       shell_quote(plan.draw_base(0, i)) + of + " -- " +
                       shell_quote(plan.scenarios[0].run);
    // The commands are chained with &&, so the first failure stops the line and the state file
    // stays. Three scenarios give one saving run, two resuming runs and one rm.
    for (std::size_t s = 1; s < plan.scenarios.size(); ++s)
        line += " && " + p + " --resume " + state + future + " --out " +
                shell_quote(plan.draw_base(s, i)) + of + " -- " +
                shell_quote(plan.scenarios[s].run);
    return line + " && rm -f -- " + state;
}

std::string batch_task_line(const EnsemblePlan& plan, std::size_t first, std::size_t last,
                            const std::string& program) {
    std::string line = shell_quote(program) + " --batch-of " + shell_quote(plan.dir.string()) +
                       " --tasks " + std::to_string(first) + "-" + std::to_string(last);
    // The branch point must go along, because it decides what a task number means to
    // run_task_batch.
    if (plan.branch_at >= 0) line += " --branch-at " + year_month_text(plan.branch_at);
    return line;
}

std::size_t draws_per_line(double seconds_per_draw, unsigned cores, std::size_t tasks,
                           double target) {
    // At 1.5 seconds a draw, 8 cores and a target of 60 seconds, 320 draws fit. The lower limits
    // keep 0 cores from giving nothing and a time of 0 from dividing by zero.
    const double fit = target * std::max(1u, cores) / std::max(seconds_per_draw, 1e-6);
    // The cut to the number of tasks is made before the conversion to an integer, which is
    // undefined for a value too large for the type. A draw of 90 seconds on one core floors to 0
    // and is raised to 1 below.
    const double k =
        std::floor(std::min(fit, static_cast<double>(std::max<std::size_t>(tasks, 1))));
    return std::max<std::size_t>(1, static_cast<std::size_t>(k));
}

std::size_t write_task_list(const EnsemblePlan& plan, const std::string& program,
                            std::size_t per_line) {
    // These checks come before tasks.txt is opened, so a refused plan does not touch that file.
    for (const std::string& part : {program, plan.dir.string()})
        if (part.find_first_of("\r\n") != std::string::npos)
            throw Fatal("the path \"" + part +
                        "\" holds a line end; a task list cannot carry it\n");
    for (const ScenarioPlan& scenario : plan.scenarios)
        if (scenario.run.find_first_of("\r\n") != std::string::npos)
            throw Fatal("the run name \"" + scenario.run +
                        "\" holds a line end; a task list cannot carry it\n");
    TableFile tasks((plan.dir / "tasks.txt").string(), LinkRule::refuse);
    std::size_t lines = 0;
    const auto add = [&](const std::string& line) {
        tasks.buffer() += line;
        tasks.buffer() += '\n';
        tasks.flush_if_full();
        ++lines;
    };
    const std::size_t n = plan.branch_at >= 0 ? plan.draws() : plan.total();
    if (per_line > 0) {
        // The last batch is cut to what is left: 250 tasks by 100 give 1-100, 101-200 and 201-250.
        for (std::size_t first = 1; first <= n; first += per_line)
            add(batch_task_line(plan, first, std::min(n, first + per_line - 1), program));
    } else if (plan.branch_at >= 0) {
        for (std::size_t i = 0; i < plan.draws(); ++i) add(branched_task_line(plan, i, program));
    } else {
        // The nesting fixes the numbering: run_task_batch gets the scenario and the draw back by
        // dividing the task index by the number of draws. Swapping the loops would make the two
        // disagree.
        for (std::size_t s = 0; s < plan.scenarios.size(); ++s)
            for (std::size_t i = 0; i < plan.draws(); ++i) add(task_line(plan, s, i, program));
    }
    tasks.commit();
    return lines;
}

}  // namespace kes
