#pragma once
// The draws of an ensemble as a list of tasks, one self-contained shell
// command line per task, for engines that run many commands: GNU parallel
// (`parallel < tasks.txt`, on many hosts with --sshloginfile) or a Slurm job
// array (line $SLURM_ARRAY_TASK_ID). Each line names the program and the
// folder by absolute paths and runs its draws as the folder's ensemble's:
// from the copies of the input in the folder, with the draws' seeds,
// wherever and whenever it runs. A line of a batch of draws
// (--batch-of, ensemble/task_batch.h):
//   '/opt/kes/bin/kesmodel' --batch-of '/work/runs/mda.ensemble' --tasks 1-50
// and, with one draw a line (--draw-of, ensemble/task_draw.h):
//   '/opt/kes/bin/kesmodel' --seed 403206445 --out
//   '/work/runs/mda.ensemble/mda/draw_0' --draw-of '/work/runs/mda.ensemble' -- 'mda'
#include <filesystem>
#include <string>

#include "ensemble/plan.h"

namespace kes {

// `text` in single quotes, each quote inside written as '\''; safe for any
// text without a line end in a POSIX shell.
std::string shell_quote(const std::string& text);

// The command line of draw i of scenario s (its commands with the draw's
// --future-seed when the draws have future seeds).
std::string task_line(const EnsemblePlan& plan, std::size_t s, std::size_t i,
                      const std::string& program);

// With a branch point, the command line of draw i of every scenario: the
// first scenario's run saves its state at the branch point beside its
// outputs (draw_<i>.kst), the others go on from it, and the state is removed
// when all have run.
std::string branched_task_line(const EnsemblePlan& plan, std::size_t i, const std::string& program);

// The command line of tasks `first` to `last` (from 1, as the lines of a
// list of one draw a line), run as one batch.
std::string batch_task_line(const EnsemblePlan& plan, std::size_t first, std::size_t last,
                            const std::string& program);

// Writes DIR/tasks.txt. With `per_line` 0, one draw a line: scenario by
// scenario, draws ascending (line s * R + i + 1 is draw i of scenario s);
// with a branch point one line per draw (line i + 1 is draw i). Otherwise
// those tasks in batches of `per_line` a line. Returns the number of lines.
// Throws Fatal when a path holds a line end, which no line-per-task list can
// carry.
std::size_t write_task_list(const EnsemblePlan& plan, const std::string& program,
                            std::size_t per_line = 0);

// The draws a line of a batched list takes so that it runs for about
// `target` seconds on `cores` cores, when one draw took `seconds_per_draw`:
// at least 1, at most `tasks`.
std::size_t draws_per_line(double seconds_per_draw, unsigned cores, std::size_t tasks,
                           double target = 60.0);

}  // namespace kes
