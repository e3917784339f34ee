#pragma once
// How many worker threads a process runs: no more than the cores it may run
// on (more only wait for a core, each with a stack and a memory arena of its
// own), nor than the memory budget holds (system/memory_budget.h): a thread
// takes room from the address space before its work takes any, and under a
// limit of the address space (ulimit -v) thousands of threads would fail to
// start, or to allocate, with the work half done.
#include <cstddef>

namespace kes {

// The address space a worker takes before its work: its stack, its arena of
// the allocator and a small run.
constexpr std::size_t kWorkerRoom = std::size_t{128} << 20;

// The cores the process may run on (its affinity mask, as Slurm and taskset
// set it), at least 1.
unsigned usable_cores();

// Workers for `wanted` (0: one per core) and `tasks` tasks: at most one per
// task, one per core, and as many as the memory budget holds `room` bytes
// each; at least 1.
unsigned bounded_workers(unsigned wanted, std::size_t tasks, std::size_t room = kWorkerRoom);

// Processor time of the calling thread so far, in seconds; 0 where the
// system does not tell it.
double thread_cpu_seconds();

}  // namespace kes
