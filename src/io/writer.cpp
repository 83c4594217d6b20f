// The write-behind thread of the output: with THREADS(n), n > 1, it writes the full half
// of the output buffer to the destination while the job's thread fills the other half.
// It touches no job state: it is handed a descriptor and bytes, and gives back whether
// they were all written and the error number of its write. Owns gv.writer.
#include "io/writer.h"

#include "platform/platform.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

struct out_writer {
    std::thread thread;
    std::mutex m;
    std::condition_variable wake, done;
    int fd = -1;                       // the part handed over: descriptor, bytes, length
    const std::uint8_t* bytes = nullptr;
    std::uint32_t len = 0;
    bool pending = false;              // handed over and not yet written, under m
    bool stopping = false;             // the job ends: the thread returns, under m
    bool failed = false;               // the last part's write failed, under m
    int err = 0;                       // its error number, under m
    bool posted = false;               // the job's thread only: a part whose end it has not seen
};

namespace {
void writer_main(out_writer* w) {
    std::unique_lock lock(w->m);
    for (;;) {
        w->wake.wait(lock, [&] { return w->pending || w->stopping; });
        if (!w->pending) return;
        const int fd = w->fd;
        const std::uint8_t* p = w->bytes;
        const std::uint32_t n = w->len;
        lock.unlock();
        const bool ok = s_sys_write(fd, p, n) == std::int64_t(n);
        const int e = s_sys_errno();
        lock.lock();
        w->failed = !ok;
        w->err = ok ? 0 : e;
        w->pending = false;
        w->done.notify_one();
    }
}
}  // namespace

bool s_writer_start() {
    if (gv.writer) return true;
    auto* w = new (std::nothrow) out_writer;
    if (!w) return false;
    try {
        w->thread = std::thread(writer_main, w);
    } catch (...) {   // no thread to be had: the job writes on its own thread
        delete w;
        return false;
    }
    gv.writer = w;
    return true;
}

void s_writer_post(int fd, const std::uint8_t* p, std::uint32_t n) {
    out_writer* w = gv.writer;
    {
        std::lock_guard lock(w->m);
        w->fd = fd;
        w->bytes = p;
        w->len = n;
        w->pending = true;
    }
    w->posted = true;
    w->wake.notify_one();
}

bool s_writer_busy() { return gv.writer && gv.writer->posted; }

bool s_writer_wait() {
    out_writer* w = gv.writer;
    if (!w || !w->posted) return true;
    w->posted = false;
    std::unique_lock lock(w->m);
    w->done.wait(lock, [&] { return !w->pending; });
    if (!w->failed) return true;
    w->failed = false;
    s_sys_set_errno(w->err);
    return false;
}

void s_writer_stop() {
    out_writer* w = gv.writer;
    if (!w) return;
    {
        std::lock_guard lock(w->m);
        w->stopping = true;
    }
    w->wake.notify_one();
    w->thread.join();   // a part still handed over is written first
    delete w;
    gv.writer = nullptr;
}
