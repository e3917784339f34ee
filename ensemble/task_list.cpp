#include "ensemble/task_list.h"

#include "model/model_options.h"
#include "system/fatal.h"
#include "tables/table_file.h"

namespace kes {

namespace fs = std::filesystem;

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

std::string task_line(const EnsemblePlan& plan, std::size_t s, std::size_t i,
                      const std::string& program) {
    return shell_quote(program) + " --seed " + std::to_string(plan.seeds[i]) + " --out " +
           shell_quote(plan.draw_base(s, i)) + " --draw-of " + shell_quote(plan.dir.string()) +
           " -- " + shell_quote(plan.scenarios[s].run);
}

std::string branched_task_line(const EnsemblePlan& plan, std::size_t i,
                               const std::string& program) {
    const std::string state = shell_quote(plan.draw_base(0, i) + ".kst");
    const std::string p = shell_quote(program);
    const std::string of = " --draw-of " + shell_quote(plan.dir.string());
    std::string line = p + " --seed " + std::to_string(plan.seeds[i]) + " --save-state " +
                       year_month_text(plan.branch_at) + " " + state + " --out " +
                       shell_quote(plan.draw_base(0, i)) + of + " -- " +
                       shell_quote(plan.scenarios[0].run);
    for (std::size_t s = 1; s < plan.scenarios.size(); ++s)
        line += " && " + p + " --resume " + state + " --out " + shell_quote(plan.draw_base(s, i)) +
                of + " -- " + shell_quote(plan.scenarios[s].run);
    return line + " && rm -f -- " + state;
}

void write_task_list(const EnsemblePlan& plan, const std::string& program) {
    for (const std::string& part : {program, plan.dir.string()})
        if (part.find_first_of("\r\n") != std::string::npos)
            throw Fatal("the path \"" + part +
                        "\" holds a line end; a task list cannot carry it\n");
    for (const ScenarioPlan& scenario : plan.scenarios)
        if (scenario.run.find_first_of("\r\n") != std::string::npos)
            throw Fatal("the run name \"" + scenario.run +
                        "\" holds a line end; a task list cannot carry it\n");
    TableFile tasks((plan.dir / "tasks.txt").string(), LinkRule::refuse);
    if (plan.branch_at >= 0) {
        for (std::size_t i = 0; i < plan.draws(); ++i) {
            tasks.buffer() += branched_task_line(plan, i, program);
            tasks.buffer() += '\n';
            tasks.flush_if_full();
        }
        tasks.commit();
        return;
    }
    for (std::size_t s = 0; s < plan.scenarios.size(); ++s) {
        for (std::size_t i = 0; i < plan.draws(); ++i) {
            tasks.buffer() += task_line(plan, s, i, program);
            tasks.buffer() += '\n';
        }
        tasks.flush_if_full();
    }
    tasks.commit();
}

}  // namespace kes
