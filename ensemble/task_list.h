#pragma once
// The draws of an ensemble as a list of tasks, one self-contained shell
// command line per draw, for engines that run many commands: GNU parallel
// (`parallel < tasks.txt`, on many hosts with --sshloginfile) or a Slurm job
// array (line $SLURM_ARRAY_TASK_ID). Each line enters the folder the ensemble
// was prepared from, so that the run finds its input files where a draw in
// one process would, and names the program and the outputs by absolute
// paths:
//   cd '/work/runs' && '/opt/kes/bin/kesmodel' --seed 403206445 --out
//   '/work/runs/mda.ensemble/mda/draw_0' -- 'mda'
#include <filesystem>
#include <string>

#include "ensemble/plan.h"

namespace kes {

// `text` in single quotes, each quote inside written as '\''; safe for any
// text without a line end in a POSIX shell.
std::string shell_quote(const std::string& text);

// The command line of draw i of scenario s.
std::string task_line(const EnsemblePlan& plan, std::size_t s, std::size_t i,
                      const std::string& program, const std::filesystem::path& work_dir);

// With a branch point, the command line of draw i of every scenario: the
// first scenario's run saves its state at the branch point beside its
// outputs (draw_<i>.kst), the others go on from it, and the state is removed
// when all have run.
std::string branched_task_line(const EnsemblePlan& plan, std::size_t i, const std::string& program,
                               const std::filesystem::path& work_dir);

// Writes DIR/tasks.txt, scenario by scenario, draws ascending (line
// s * R + i + 1 is draw i of scenario s); with a branch point one line per
// draw (line i + 1 is draw i). Throws Fatal when a path holds a line end,
// which no line-per-task list can carry.
void write_task_list(const EnsemblePlan& plan, const std::string& program,
                     const std::filesystem::path& work_dir);

}  // namespace kes
