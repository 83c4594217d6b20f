// The threads of one job, all started and joined here: its workers, started when the
// job first splits work (THREADS(n) with n > 1), the task that runs behind the job's
// thread, and the two threads of its output, which run the loops the file room hands
// over. All are joined at the job's end, the output's first. A split hands out parts of
// one task; the job's own thread takes parts too and returns when every part is done.
// Workers point gv at the job they serve and only read its settings; each part writes
// only the memory its task gives it. The task behind the job's thread splits its work
// over the workers meanwhile.
#include "store/store.h"

#include "platform/platform.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {
struct loop_thread {
    std::thread thread;
    thread_loop loop = {};
};
constexpr std::size_t loop_roles = 2;   // job_thread::writer, job_thread::flusher
}  // namespace

struct worker_pool {
    job_state* job = nullptr;
    std::thread::id job_thread;          // the thread of the job, which made the record
    bool workers_started = false;        // the workers were asked for (threads: those the platform gave)
    std::vector<std::thread> threads;    // the workers
    std::mutex m;
    std::condition_variable wake, done;
    std::uint64_t round = 0;             // counts the splits handed out
    bool stopping = false;
    part_fn fn = nullptr;
    void* ctx = nullptr;
    std::uint32_t parts = 0;
    std::atomic<std::uint32_t> next{0};  // next part to take
    std::uint32_t finished = 0;          // parts done, under m
    std::uint32_t busy = 0;              // takers inside the current split, under m
    std::thread behind;                  // the task running behind the job's thread
    loop_thread loops[loop_roles];       // the output's threads, by job_thread
};

namespace {
// Takes parts of the split until none is left, then counts them done. The split that
// is handed out cannot change while a taker is busy: the job's thread waits for every
// taker before it returns and before it hands out the next split.
void take_parts(worker_pool& p, part_fn fn, void* ctx, std::uint32_t parts) {
    std::uint32_t done_here = 0;
    for (std::uint32_t i; (i = p.next.fetch_add(1, std::memory_order_relaxed)) < parts; ++done_here) fn(ctx, i);
    std::lock_guard lock(p.m);
    p.finished += done_here;
    --p.busy;
    if (p.finished == p.parts && p.busy == 0) p.done.notify_all();
}

void worker_main(worker_pool* p) {
    gv_job = p->job;
    std::uint64_t seen = 0;
    for (;;) {
        part_fn fn;
        void* ctx;
        std::uint32_t parts;
        {
            std::unique_lock lock(p->m);
            p->wake.wait(lock, [&] { return p->stopping || p->round != seen; });
            if (p->stopping) return;
            seen = p->round;
            fn = p->fn, ctx = p->ctx, parts = p->parts;
            ++p->busy;
        }
        take_parts(*p, fn, ctx, parts);
    }
}

// Every thread of a job starts here: fn on a thread of its own that takes no signals
// (a process's signal reaches the job's thread, where its cancel cuts a blocked call
// short) and points gv at the job. False when the platform refuses the thread.
template <class Fn>
bool start_thread(std::thread& t, job_state* job, Fn fn) {
    const signal_hold held = s_sys_hold_signals();
    bool started = true;
    try {
        t = std::thread([job, fn] {
            gv_job = job;
            fn();
        });
    } catch (...) { started = false; }
    s_sys_release_signals(held);
    return started;
}

// The record of the job's threads, made on the job's thread at the first need of one.
worker_pool* job_threads() {
    if (gv.pool) return gv.pool;
    auto* p = new (std::nothrow) worker_pool;
    if (!p) return nullptr;
    p->job = gv_job;
    p->job_thread = std::this_thread::get_id();   // before any thread of the job reads it
    gv.pool = p;
    return p;
}

// Starts the workers of the job; a platform that refuses a thread leaves fewer.
void start_workers(worker_pool& p, std::uint32_t workers) {
    p.workers_started = true;
    try {
        p.threads.reserve(workers);
    } catch (...) { return; }
    for (std::uint32_t i = 0; i < workers; ++i) {
        std::thread t;
        if (!start_thread(t, p.job, [pool = &p] { worker_main(pool); })) break;
        p.threads.push_back(std::move(t));
    }
}
}  // namespace

std::uint32_t s_split_width() {
    const std::uint32_t n = gv.threads;
    if (n <= 1) return 1;
    // The task behind the job's thread has the workers until the job's thread has waited
    // for it; the task itself (on its own thread) splits its work as the job would.
    const worker_pool* p = gv.pool;
    if (p && std::this_thread::get_id() == p->job_thread && p->behind.joinable()) return 1;
    return n;
}

namespace {
// The workers of the job, started at its first split; nullptr when the job runs on one
// thread or no worker could be had.
worker_pool* job_pool() {
    if (s_split_width() == 1) return nullptr;
    worker_pool* p = job_threads();
    if (p && !p->workers_started) start_workers(*p, s_split_width() - 1);
    return p && !p->threads.empty() ? p : nullptr;
}

// Hands a split to the workers. A worker that woke late for the last split may still
// hold it, so the new one is handed out only when every taker is back; busy is 1 when
// the job's own thread takes parts of it too.
void hand_out(worker_pool& p, part_fn fn, void* ctx, std::uint32_t parts, std::uint32_t busy) {
    {
        std::unique_lock lock(p.m);
        p.done.wait(lock, [&] { return p.busy == 0; });
        p.fn = fn;
        p.ctx = ctx;
        p.parts = parts;
        p.finished = 0;
        p.next.store(0, std::memory_order_relaxed);
        p.busy = busy;
        ++p.round;
    }
    p.wake.notify_all();
}
}  // namespace

std::uint32_t s_split_workers() {
    const worker_pool* p = job_pool();
    return p ? std::uint32_t(p->threads.size()) : 0;
}

void s_split(part_fn fn, void* ctx, std::uint32_t parts) {
    if (parts == 0) return;
    worker_pool* p = parts == 1 ? nullptr : job_pool();
    if (!p) {
        for (std::uint32_t i = 0; i < parts; ++i) fn(ctx, i);
        return;
    }
    hand_out(*p, fn, ctx, parts, 1);   // the job's own thread takes parts too
    take_parts(*p, fn, ctx, parts);
    std::unique_lock lock(p->m);
    p->done.wait(lock, [&] { return p->finished == p->parts && p->busy == 0; });
}

bool s_split_begin(part_fn fn, void* ctx, std::uint32_t parts) {
    worker_pool* p = parts == 0 ? nullptr : job_pool();
    if (!p) return false;
    hand_out(*p, fn, ctx, parts, 0);
    return true;
}

void s_split_end() {
    worker_pool* p = gv.pool;
    std::unique_lock lock(p->m);
    p->done.wait(lock, [&] { return p->finished == p->parts && p->busy == 0; });
}

bool s_behind_begin(part_fn fn, void* ctx) {
    worker_pool* p = job_pool();
    if (!p) return false;
    return start_thread(p->behind, p->job, [fn, ctx] { fn(ctx, 0); });
}

void s_behind_end() {
    worker_pool* p = gv.pool;
    if (p && p->behind.joinable()) p->behind.join();
}

bool s_thread_start(job_thread which, const thread_loop& loop) {
    worker_pool* p = job_threads();
    if (!p) return false;
    loop_thread& l = p->loops[std::size_t(which)];
    if (!start_thread(l.thread, p->job, [run = loop.run, ctx = loop.ctx] { run(ctx, 0); })) return false;
    l.loop = loop;
    return true;
}

void s_thread_stop(job_thread which) {
    worker_pool* p = gv.pool;
    if (!p) return;
    loop_thread& l = p->loops[std::size_t(which)];
    if (!l.thread.joinable()) return;
    l.loop.stop(l.loop.ctx);
    l.thread.join();
    l.loop.release(l.loop.ctx);
    l.loop = {};
}

void s_stop_job_threads() {
    worker_pool* p = gv.pool;
    if (!p) return;
    s_thread_stop(job_thread::flusher);
    s_thread_stop(job_thread::writer);   // it writes a part handed over first
    if (p->behind.joinable()) p->behind.join();
    {
        std::lock_guard lock(p->m);
        p->stopping = true;
    }
    p->wake.notify_all();
    for (auto& t : p->threads) t.join();
    delete p;
    gv.pool = nullptr;
}
