#pragma once
// One line of progress on standard error while long work runs: on a
// terminal it is redrawn in place, at most five times a second; elsewhere
// (a log, a pipe) nothing is written unless it is asked for, and then a
// plain line every few seconds, so that logs stay readable.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kes {

// --progress, --quiet, or neither: progress on a terminal only.
enum class ProgressMode { automatic, always, never };

class ProgressLine {
public:
    ProgressLine(std::FILE* out, ProgressMode mode);
    // Whether anything is shown at all.
    bool active() const { return out_ != nullptr; }
    bool on_terminal() const { return terminal_; }

    // Shows `text` when it is time to: on a terminal when 200 ms have passed
    // since the last redraw, elsewhere 5 s; always when `last`, which ends
    // the line.
    void show(const std::string& text, bool last = false);
    // On a terminal, clears a line drawn and not ended (before other output).
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    std::FILE* out_ = nullptr;
    bool terminal_ = false;
    bool drawn_ = false;  // a line on the terminal that has no line end yet
    bool shown_ = false;
    Clock::time_point shown_at_;
};

// Calls `tick(false)` every `period` on a thread of its own, and
// `tick(true)` once when stopped (or destroyed).
class ProgressTicker {
public:
    ProgressTicker(std::chrono::milliseconds period, std::function<void(bool last)> tick);
    ~ProgressTicker() { stop(); }
    ProgressTicker(const ProgressTicker&) = delete;
    ProgressTicker& operator=(const ProgressTicker&) = delete;
    void stop();

private:
    std::function<void(bool)> tick_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// "m:ss", or "h:mm:ss" from an hour on.
std::string clock_text(double seconds);

// ", about m:ss left" from the share done and the time taken; "" while too
// little is done to tell.
std::string time_left_text(double share_done, double elapsed);

}  // namespace kes
