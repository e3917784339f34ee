/*
 * Draws the progress line of a run from counters that the run updates. The constructor starts a
 * ticker only when the line is active, and each tick reads the counters and redraws or clears the
 * line. finish() stops the ticker, and the destructor calls it for a run that ended without doing
 * so.
 */
#include "programs/kesmodel/progress.h"

#include <chrono>

#include "model/model_options.h"

namespace kes {

RunProgressDisplay::RunProgressDisplay(std::string name, std::FILE* out, ProgressMode mode)
    : name_(std::move(name)), line_(out, mode) {
    if (!line_.active()) return;
    const auto start = std::chrono::steady_clock::now();
    ticker_ =
        std::make_unique<ProgressTicker>(std::chrono::milliseconds(200), [this, start](bool last) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Nothing before the run has started its months, nor after a failure.
            if (progress_.months.load(std::memory_order_relaxed) == 0 || (last && !ended_well_)) {
                line_.clear();
                return;
            }
            line_.show(text(name_, progress_, elapsed, last), last);
        });
}

RunProgressDisplay::~RunProgressDisplay() { finish(false); }

void RunProgressDisplay::finish(bool ended_well) {
    // Without a ticker nothing is shown or the display has already ended, so the destructor's
    // finish(false) after finish(true) changes nothing.
    if (!ticker_) return;
    // Stored before stop(), since a tick with `last` set reads it to choose between the closing
    // line and clearing.
    ended_well_ = ended_well;
    ticker_->stop();
    ticker_.reset();
}

std::string RunProgressDisplay::text(const std::string& name, const RunProgress& progress,
                                     double elapsed, bool last) {
    const int first = progress.first_month.load(std::memory_order_relaxed);
    const int months = progress.months.load(std::memory_order_relaxed);
    const int done = progress.done.load(std::memory_order_relaxed);
    const std::string span = year_month_text(first) + " to " + year_month_text(first + months - 1);
    if (last) return name + ": " + span + " simulated in " + clock_text(elapsed);
    // A full count stays on the span's last month: with 24 months and 24 done this is first + 23.
    const int at = first + (done < months ? done : months - 1);
    const double share = months > 0 ? static_cast<double>(done) / months : 0.0;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.0f %%", 100.0 * share);
    return name + ": " + year_month_text(at) + " of " + span + " (" + percent + "), " +
           clock_text(elapsed) + " elapsed" + time_left_text(share, elapsed);
}

}  // namespace kes
