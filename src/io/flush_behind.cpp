// The flush behind a new output that replaces a file. The whole new file goes to its
// disk before it takes the old one's place, so that a crash leaves one of the two
// whole, and the job's end would wait for that; a thread of its own instead
// starts the writing of the bytes written so far every few milliseconds. Owns gv.flusher.
#include "io/writer.h"

#include "platform/platform.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

// It holds a descriptor of its own, so that the output's may be closed at any time.
struct out_flusher {
    std::thread thread;
    std::mutex m;
    std::condition_variable stop;
    bool stopping = false;
    int fd = -1;
    std::chrono::microseconds period{20'000};   // what is written in that time is left for the replacement
};

namespace {
void flusher_main(out_flusher* f) {
    std::unique_lock lock(f->m);
    while (!f->stop.wait_for(lock, f->period, [f] { return f->stopping; })) {
        lock.unlock();
        s_sys_start_writeback(f->fd);
        lock.lock();
    }
}
}  // namespace

void s_flush_behind_start(int fd) {
    s_flush_behind_stop();
    auto* f = new (std::nothrow) out_flusher;
    if (!f) return;
    f->fd = s_sys_dup(fd);
    if (gv.test_flush_period) f->period = std::chrono::microseconds(gv.test_flush_period);
    if (f->fd < 0) {
        delete f;
        return;
    }
    const signal_hold held = s_sys_hold_signals();   // the flusher takes no signals
    try {
        f->thread = std::thread(flusher_main, f);
    } catch (...) {   // no thread to be had: the replacement writes the file as before
        s_sys_release_signals(held);
        s_sys_close(f->fd);
        delete f;
        return;
    }
    s_sys_release_signals(held);
    gv.flusher = f;
}

void s_flush_behind_stop() {
    out_flusher* f = gv.flusher;
    if (!f) return;
    {
        std::lock_guard lock(f->m);
        f->stopping = true;
    }
    f->stop.notify_one();
    f->thread.join();
    const int e = s_sys_errno();
    s_sys_close(f->fd);
    s_sys_set_errno(e);
    delete f;
    gv.flusher = nullptr;
}

void s_test_flush_period(std::uint32_t us) { gv.test_flush_period = us; }
