// The write-behind thread of the output: with THREADS(n), n > 1, it writes the full half
// of the output buffer to the destination while the job's thread fills the other half.
// It touches no job state: it is handed a descriptor and bytes, and gives back whether
// they were all written and the error number of its write. Owns gv.writer.
#include "io/writer.h"

#include "platform/platform.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace {
enum : std::uint32_t { idle, handed, stopping };
}  // namespace

// The state says whose turn it is: handed (or stopping) the writer's, idle the job's.
// The store that changes it publishes the fields of the part, or of its outcome. A side
// that waits spins first, then sleeps on the condition, flagged in sleepers so that the
// other side wakes it only then.
struct out_writer {
    std::thread thread;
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

void writer_main(out_writer* w) {
    for (;;) {
        if (await_change(*w, idle, writer_spin) == stopping) return;
        const bool ok = s_sys_write(w->fd, w->bytes, w->len) == std::int64_t(w->len);
        const int e = s_sys_errno();
        w->failed = !ok;
        w->err = ok ? 0 : e;
        change(*w, idle);
    }
}
}  // namespace

bool s_writer_start() {
    if (gv.writer) return true;
    auto* w = new (std::nothrow) out_writer;
    if (!w) return false;
    const signal_hold held = s_sys_hold_signals();   // the writer takes no signals
    try {
        w->thread = std::thread(writer_main, w);
    } catch (...) {   // no thread to be had: the job writes on its own thread
        s_sys_release_signals(held);
        delete w;
        return false;
    }
    s_sys_release_signals(held);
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

void s_writer_stop() {
    out_writer* w = gv.writer;
    if (!w) return;
    s_writer_wait();   // a part handed over is written first
    change(*w, stopping);
    w->thread.join();
    delete w;
    gv.writer = nullptr;
}
