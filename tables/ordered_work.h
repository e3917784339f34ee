#pragma once
// Pieces of a table made on worker threads and used in their order: piece i
// is made by `make(i, piece)` on any worker, and `use(i, piece)` takes the
// pieces on the calling thread in ascending order of i, as a plain loop
// would. At most `window` pieces are made ahead of the one in use, so that
// memory holds a window of pieces, not all of them. The pieces live in the
// window's slots and are made again in place: `make` finds the piece used
// `window` turns before (so that its buffers are not allocated anew) and
// clears what it fills.
//
// A piece that fails (make throws) fails the whole in its turn: the calling
// thread rethrows the exception of the first failing piece in order, after
// every piece before it has been used, so that the failure reported is the
// one a plain loop would have met first. The workers stop making pieces then,
// and when `use` throws; they are joined before the function returns.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "system/workers.h"

namespace kes {

// Worker threads for `jobs` (0: one per core), at most one per piece, one
// per core and as many as the memory budget holds (system/workers.h).
inline unsigned worker_count(unsigned jobs, std::size_t pieces) {
    return bounded_workers(jobs, pieces);
}

template <class Piece, class Make, class Use>
void make_in_order(std::size_t n, unsigned jobs, std::size_t window, Make make, Use use) {
    const auto in_turn = [&] {
        Piece piece;
        for (std::size_t i = 0; i < n; ++i) {
            make(i, piece);
            use(i, piece);
        }
    };
    const unsigned workers = worker_count(jobs, n);
    if (workers <= 1) {
        in_turn();
        return;
    }
    window = std::max<std::size_t>(window, workers);

    // A slot belongs to the worker that took its piece until the piece is
    // ready, then to the calling thread until it is used.
    struct Slot {
        Piece piece;
        std::exception_ptr failure;
        bool ready = false;
    };
    std::vector<Slot> slots(window);  // piece i in slot i % window
    std::mutex mutex;
    std::condition_variable made;  // a piece is ready
    std::condition_variable room;  // a slot is free, or the work stopped
    std::size_t next = 0;          // the next piece to be made
    std::size_t in_use = 0;        // the pieces before this one are used
    bool stop = false;

    auto work = [&] {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [&] { return stop || next >= n || next < in_use + window; });
                if (stop || next >= n) return;
                i = next++;
            }
            Slot& slot = slots[i % window];
            std::exception_ptr failure;
            try {
                make(i, slot.piece);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                slot.failure = failure;
                slot.ready = true;
                if (failure) stop = true;  // nothing after a failure is used
            }
            made.notify_all();
            room.notify_all();
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(workers);
    // Stops and joins the workers however the loop below ends.
    struct Joiner {
        std::vector<std::thread>& threads;
        std::mutex& mutex;
        bool& stop;
        std::condition_variable& room;
        ~Joiner() {
            {
                std::lock_guard lock(mutex);
                stop = true;
            }
            room.notify_all();
            for (std::thread& t : threads) t.join();
        }
    } joiner{threads, mutex, stop, room};
    // A thread the system does not give leaves the work to those it gave,
    // or, with none, to this one.
    try {
        for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);
    } catch (const std::system_error&) {
    }
    if (threads.empty()) {
        in_turn();
        return;
    }

    for (std::size_t i = 0; i < n; ++i) {
        Slot& slot = slots[i % window];
        {
            std::unique_lock lock(mutex);
            made.wait(lock, [&] { return slot.ready; });
        }
        if (slot.failure) std::rethrow_exception(slot.failure);
        use(i, slot.piece);
        {
            std::lock_guard lock(mutex);
            slot.ready = false;
            in_use = i + 1;
        }
        room.notify_all();
    }
}

}  // namespace kes
