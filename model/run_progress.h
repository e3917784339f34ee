#pragma once
// How far a run has come, for a display on another thread: written by the
// run once a month (a relaxed store, nothing the run waits for), read by
// whoever shows it. The run's bytes do not depend on whether anyone reads it.
#include <atomic>

namespace kes {

struct RunProgress {
    std::atomic<int> first_month{0};  // the calendar month (12 * year + month - 1) of month 0
    std::atomic<int> months{0};       // the run's months, n_months + 1; 0 until it starts
    std::atomic<int> done{0};         // the months of the run done

    void start(int calendar_start, int n_months, int already_done) {
        first_month.store(calendar_start, std::memory_order_relaxed);
        done.store(already_done, std::memory_order_relaxed);
        months.store(n_months + 1, std::memory_order_relaxed);
    }
    // The share of the run done, 0 before it starts.
    double share() const {
        const int n = months.load(std::memory_order_relaxed);
        return n > 0 ? static_cast<double>(done.load(std::memory_order_relaxed)) / n : 0.0;
    }
};

}  // namespace kes
