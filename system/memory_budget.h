#pragma once
// The memory that the populations of all runs of a process may hold
// together. Memory the system cannot give is not reliably reported as a
// failed allocation: the system may promise more than it has and then end the
// process without a word when the room is used. A population that grows
// without end (a fertility or a worm rate at the top of its domain, over
// years) is therefore stopped at this budget, and the run ends with the
// program's message of exhausted memory instead.
#include <cstddef>

namespace kes {

// Half the physical memory, or three quarters of the process's
// address-space or data-size limit when that is lower. Worked out once.
std::size_t memory_budget();

// Sets the budget (0: back to the one worked out above): for tests.
void set_memory_budget(std::size_t bytes);

// The bytes that all shares hold now.
std::size_t memory_held();

// One population's part of the process-wide tally. A copy starts with no
// part (it tells its own at its next hold); a moved share takes the part of
// the one it comes from.
class MemoryShare {
public:
    MemoryShare() = default;
    MemoryShare(const MemoryShare&) {}
    MemoryShare(MemoryShare&& other) noexcept : held_(other.held_) { other.held_ = 0; }
    MemoryShare& operator=(const MemoryShare& other) {
        if (this != &other) release();
        return *this;
    }
    MemoryShare& operator=(MemoryShare&& other) noexcept {
        if (this != &other) {
            release();
            held_ = other.held_;
            other.held_ = 0;
        }
        return *this;
    }
    ~MemoryShare() { release(); }

    // The population now holds `bytes`; false when all shares together then
    // hold more than the budget. Costs one comparison when nothing changed.
    bool hold(std::size_t bytes) {
        if (bytes == held_) return true;
        return change(bytes);
    }
    void release();

private:
    bool change(std::size_t bytes);
    std::size_t held_ = 0;
};

}  // namespace kes
