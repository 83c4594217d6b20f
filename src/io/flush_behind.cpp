// The flush behind a new output that replaces a file. The whole new file goes to its
// disk before it takes the old one's place, so that a crash leaves one of the two
// whole, and the job's end would wait for that; a thread of its own instead starts the
// writing of the bytes written so far every few milliseconds. Owns gv.flusher; the
// thread is the store room's (job_thread::flusher), which runs the loop handed over.
#include "io/writer.h"

#include "platform/platform.h"
#include "store/store.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

// It holds a descriptor of its own, so that the output's may be closed at any time.
struct out_flusher {
    std::mutex m;
    std::condition_variable stop;
    bool stopping = false;
    int fd = -1;
    std::chrono::microseconds period{20'000};   // what is written in that time is left for the replacement
};

namespace {
void flusher_main(void* ctx, std::uint32_t) {
    auto* f = static_cast<out_flusher*>(ctx);
    std::unique_lock lock(f->m);
    while (!f->stop.wait_for(lock, f->period, [f] { return f->stopping; })) {
        lock.unlock();
        s_sys_start_writeback(f->fd);
        lock.lock();
    }
}

void flusher_stop(void* ctx) {
    auto* f = static_cast<out_flusher*>(ctx);
    {
        std::lock_guard lock(f->m);
        f->stopping = true;
    }
    f->stop.notify_one();
}

void flusher_release(void* ctx) {
    auto* f = static_cast<out_flusher*>(ctx);
    const int e = s_sys_errno();
    s_sys_close(f->fd);
    s_sys_set_errno(e);
    delete f;
    gv.flusher = nullptr;
}
}  // namespace

void s_flush_behind_start(int fd) {
    s_flush_behind_stop();
    auto* f = new (std::nothrow) out_flusher;
    if (!f) return;
    f->fd = s_sys_dup(fd);
    if (gv.tests.flush_period) f->period = std::chrono::microseconds(gv.tests.flush_period);
    if (f->fd < 0) {
        delete f;
        return;
    }
    if (!s_thread_start(job_thread::flusher, {flusher_main, flusher_stop, flusher_release, f})) {
        s_sys_close(f->fd);   // no thread to be had: the replacement writes the file as before
        delete f;
        return;
    }
    gv.flusher = f;
}

void s_flush_behind_stop() { s_thread_stop(job_thread::flusher); }
