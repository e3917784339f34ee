#pragma once
// The progress of a single run on standard error: the simulated month of
// the run's span, the share done, the time taken and the time left, on one
// line redrawn in place (system/progress_line.h).
#include <cstdio>
#include <memory>
#include <string>

#include "model/run_progress.h"
#include "system/progress_line.h"

namespace kes {

class RunProgressDisplay {
public:
    // Shows the progress of the run that writes into progress() under the
    // name `name`, as `mode` says; nothing at all when the mode shows none.
    RunProgressDisplay(std::string name, std::FILE* out, ProgressMode mode);
    ~RunProgressDisplay();

    // Where the run says how far it has come; null when nothing is shown
    // (the run then spends nothing on it).
    RunProgress* progress() { return ticker_ ? &progress_ : nullptr; }
    // Ends the display: its last line when the run has ended well, else the
    // line cleared (before the run's message).
    void finish(bool ended_well);

    // The line for a run of `name` that has come so far.
    static std::string text(const std::string& name, const RunProgress& progress, double elapsed,
                            bool last);

private:
    std::string name_;
    RunProgress progress_;
    ProgressLine line_;
    bool ended_well_ = false;
    double elapsed_ = 0.0;
    std::unique_ptr<ProgressTicker> ticker_;
};

}  // namespace kes
