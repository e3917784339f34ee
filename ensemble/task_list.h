#pragma once
// The draws of an ensemble as a list of tasks, one self-contained shell
// command line per draw, for engines that run many commands: GNU parallel
// (`parallel < tasks.txt`, on many hosts with --sshloginfile) or a Slurm job
// array (line $SLURM_ARRAY_TASK_ID). Each line names the program, the
// outputs and the folder by absolute paths, and runs the draw as one of the
// folder's ensemble (--draw-of, ensemble/task_draw.h): from the copies of
// the input in the folder, with its draw's seed, wherever and whenever it
// runs:
//   '/opt/kes/bin/kesmodel' --seed 403206445 --out
//   '/work/runs/mda.ensemble/mda/draw_0' --draw-of '/work/runs/mda.ensemble' -- 'mda'
#include <filesystem>
#include <string>

#include "ensemble/plan.h"

namespace kes {

// `text` in single quotes, each quote inside written as '\''; safe for any
// text without a line end in a POSIX shell.
std::string shell_quote(const std::string& text);

// The command line of draw i of scenario s.
std::string task_line(const EnsemblePlan& plan, std::size_t s, std::size_t i,
                      const std::string& program);

// With a branch point, the command line of draw i of every scenario: the
// first scenario's run saves its state at the branch point beside its
// outputs (draw_<i>.kst), the others go on from it, and the state is removed
// when all have run.
std::string branched_task_line(const EnsemblePlan& plan, std::size_t i, const std::string& program);

// Writes DIR/tasks.txt, scenario by scenario, draws ascending (line
// s * R + i + 1 is draw i of scenario s); with a branch point one line per
// draw (line i + 1 is draw i). Throws Fatal when a path holds a line end,
// which no line-per-task list can carry.
void write_task_list(const EnsemblePlan& plan, const std::string& program);

}  // namespace kes
