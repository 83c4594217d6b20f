// The write-behind of the output: with THREADS(n), n > 1, a thread writes the full half
// of the output buffer to the destination while the job's thread fills the other half.
// Its loop touches no job state: it is handed a descriptor and bytes, and gives back
// whether they were all written and the error number of its write. Owns gv.writer; the
// thread is the store room's (job_thread::writer), which runs the loop handed over.
#include "io/writer.h"

#include "platform/platform.h"
#include "store/store.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

namespace {
enum : std::uint32_t { idle, handed, stopping };
}  // namespace

// The state says whose turn it is: handed (or stopping) the writer's, idle the job's.
// The store that changes it publishes the fields of the part, or of its outcome. A side
// that waits spins first, then sleeps on the condition, flagged in sleepers so that the
// other side wakes it only then.
struct out_writer {
    std::atomic<std::uint32_t> state{idle};
    std::atomic<std::uint32_t> sleepers{0};
    std::mutex m;
    std::condition_variable changed;
    int fd = -1;                       // the part handed over: descriptor, bytes, length
    const std::uint8_t* bytes = nullptr;
    std::uint32_t len = 0;
    bool failed = false;               // the last part's write failed
    int err = 0;                       // its error number
    bool posted = false;               // the job's thread only: a part whose end it has not seen
};

namespace {
// Rounds of the spin before a wait sleeps. The writer spins about half a millisecond,
// the time the job's thread takes to fill a half of a default buffer: a part handed
// over while it still spins costs the job's thread no wake-up, which on a virtual
// machine costs more than the spin. The job's thread spins only a few tens of
// microseconds: a write that takes longer is held up by its destination (a pipe whose
// reader is slower), and a spin would only take a processor from that reader.
constexpr int writer_spin = 20000;
constexpr int job_spin = 1000;

// Waits while the state is v, spinning first, then asleep; returns the state it took.
std::uint32_t await_change(out_writer& w, std::uint32_t v, int spin_rounds) {
    for (int i = 0; i < spin_rounds; ++i) {
        const std::uint32_t now = w.state.load(std::memory_order_acquire);
        if (now != v) return now;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    std::unique_lock lock(w.m);
    w.sleepers.fetch_add(1);
    std::uint32_t now;
    while ((now = w.state.load()) == v) w.changed.wait(lock);
    w.sleepers.fetch_sub(1);
    return now;
}

// Gives the turn to the other side, waking it if it sleeps.
void change(out_writer& w, std::uint32_t to) {
    w.state.store(to);
    if (w.sleepers.load() == 0) return;
    std::lock_guard lock(w.m);
    w.changed.notify_all();
}

void writer_main(void* ctx, std::uint32_t) {
    auto* w = static_cast<out_writer*>(ctx);
    for (;;) {
        if (await_change(*w, idle, writer_spin) == stopping) return;
        const bool ok = s_sys_write(w->fd, w->bytes, w->len) == std::int64_t(w->len);
        const int e = s_sys_errno();
        w->failed = !ok;
        w->err = ok ? 0 : e;
        change(*w, idle);
    }
}

// The end of the loop: a part handed over is written first (its outcome dropped, errno
// kept), then the writer is told to stop.
void writer_stop(void*) {
    const int e = s_sys_errno();
    s_writer_wait();
    s_sys_set_errno(e);
    change(*gv.writer, stopping);
}

void writer_release(void* ctx) {
    delete static_cast<out_writer*>(ctx);
    gv.writer = nullptr;
}
}  // namespace

bool s_writer_start() {
    if (gv.writer) return true;
    auto* w = new (std::nothrow) out_writer;
    if (!w) return false;
    if (!s_thread_start(job_thread::writer, {writer_main, writer_stop, writer_release, w})) {
        delete w;   // no thread to be had: the job writes on its own thread
        return false;
    }
    gv.writer = w;
    return true;
}

void s_writer_post(int fd, const std::uint8_t* p, std::uint32_t n) {
    out_writer* w = gv.writer;
    w->fd = fd;
    w->bytes = p;
    w->len = n;
    w->posted = true;
    change(*w, handed);
}

bool s_writer_busy() { return gv.writer && gv.writer->posted; }

bool s_writer_wait() {
    out_writer* w = gv.writer;
    if (!w || !w->posted) return true;
    w->posted = false;
    await_change(*w, handed, job_spin);
    if (!w->failed) return true;
    s_sys_set_errno(w->err);
    return false;
}
