/*
 * Writes rate-limited status text to a stream and runs a periodic callback on a second thread. A
 * line whose stream stays null ignores later calls. The ticker shares its stop flag with that
 * thread under a mutex, and the last callback runs in the thread that calls stop.
 */
#include "system/progress_line.h"

#include <unistd.h>

namespace kes {

ProgressLine::ProgressLine(std::FILE* out, ProgressMode mode) {
    if (out == nullptr || mode == ProgressMode::never) return;
    terminal_ = isatty(fileno(out)) != 0;
    if (terminal_ || mode == ProgressMode::always) out_ = out;
}

void ProgressLine::show(const std::string& text, bool last) {
    if (out_ == nullptr) return;
    const Clock::time_point now = Clock::now();
    const auto wait = terminal_ ? std::chrono::milliseconds(200) : std::chrono::milliseconds(5000);
    // The first text passes at once, as shown_ is still false; one that comes too early is
    // dropped, not kept.
    if (!last && shown_ && now - shown_at_ < wait) return;
    shown_ = true;
    shown_at_ = now;
    if (terminal_) {
        std::fprintf(out_, "\r\033[K%s%s", text.c_str(), last ? "\n" : "");
        drawn_ = !last;
    } else {
        std::fprintf(out_, "%s\n", text.c_str());
    }
    std::fflush(out_);
}

void ProgressLine::clear() {
    if (out_ == nullptr || !drawn_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    drawn_ = false;
}

ProgressTicker::ProgressTicker(std::chrono::milliseconds period,
                               std::function<void(bool last)> tick)
    : tick_(std::move(tick)) {
    thread_ = std::thread([this, period] {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, period, [this] { return stopping_; })) {
            // Unlocked during the callback, so stop can set the flag meanwhile; the next wait sees
            // it at once.
            lock.unlock();
            tick_(false);
            lock.lock();
        }
    });
}

void ProgressTicker::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined first, so the final tick never overlaps a periodic one.
    thread_.join();
    tick_(true);
}

std::string clock_text(double seconds) {
    // Rounded before the split: 3599.6 gives 1:00:00.
    const auto total = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (total >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
    return buf;
}

std::string time_left_text(double share_done, double elapsed) {
    // The negated test also turns away NaN. With 0.25 done after 30 s, 30 * 0.75 / 0.25 leaves 90
    // s, shown as 1:30.
    if (!(share_done > 0.002) || share_done >= 1.0 || elapsed < 0.5) return "";
    return ", about " + clock_text(elapsed * (1.0 - share_done) / share_done) + " left";
}

}  // namespace kes
